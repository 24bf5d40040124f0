/*
 * Turns the run's rows into a markdown report and a console summary. render builds a header, one
 * quoted paragraph per notice, then one table per section in fixed order, with every cell redacted
 * and shown as the console shows it. publish writes that text to kRelativePath under the given
 * directory, then prints the failed rows and totals, and reports a write failure on standard
 * error.
 */
#include "verify/VerifyReport.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "util/TerminalText.h"

namespace nuvex {

namespace {

struct Table {
    const char* title;
    std::vector<const char*> columns;
};

// Gives the section order and column headings; a row whose section matches no title appears in no
// table.
const std::vector<Table>& tables() {
    static const std::vector<Table> all = {
        {"Extraction", {"Source", "Page", "Test", "Result", "Latency", "Detail"}},
        {"Models", {"Provider", "Model", "Test", "Result", "Latency", "Detail"}},
        {"Actions", {"Provider", "Action", "Test", "Result", "Latency", "Detail"}},
        {"Privacy", {"\u2014", "Check", "Test", "Result", "Latency", "Detail"}},
    };
    return all;
}

// For 10 rows with 2 failed: 10 checks · 8 passed · 2 failed.
std::string totals(const std::vector<VerifyResult>& rows) {
    auto failed = std::count_if(rows.begin(), rows.end(), [](const VerifyResult& r) { return !r.passed; });
    auto total = static_cast<long long>(rows.size());
    return fmt::format("{} checks \u00b7 {} passed \u00b7 {} failed", total, total - failed, failed);
}

// Puts a backslash before each bar so a bar inside a cell does not split the table row: a|b
// becomes a\|b.
std::string escapeBars(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '|') out += '\\';
        out += c;
    }
    return out;
}

void appendTable(std::vector<std::string>& lines, const Table& table, const std::vector<VerifyResult>& rows,
                 const KeyRedactor& redactor) {
    std::vector<VerifyResult> selected;
    std::copy_if(rows.begin(), rows.end(), std::back_inserter(selected),
                 [&](const VerifyResult& r) { return r.section == table.title; });
    // A section with no rows gets no heading at all.
    if (selected.empty()) return;
    // Stable, so rows sharing a provider and subject stay in run order.
    std::stable_sort(selected.begin(), selected.end(), [](const VerifyResult& a, const VerifyResult& b) {
        if (a.provider != b.provider) return a.provider < b.provider;
        return a.subject < b.subject;
    });

    lines.push_back(fmt::format("## {}", table.title));
    lines.emplace_back();
    lines.push_back(fmt::format("| {} |", fmt::join(table.columns, " | ")));
    std::vector<std::string_view> rule(table.columns.size(), "---");
    // The separator row has one --- per column, e.g. |---|---|---|---|---|---| for six columns.
    lines.push_back(fmt::format("|{}|", fmt::join(rule, "|")));
    auto cell = [&](std::string_view text) { return VerifyReport::cellText(text, redactor); };
    for (const auto& row : selected) {
        // Result and latency are built here, not from row text, so they skip cellText.
        lines.push_back(fmt::format("| {} | `{}` | {} | {} | {} | {} |", cell(row.provider), cell(row.subject),
                                    cell(row.test), row.passed ? "\u2705" : "\u274c",
                                    VerifyReport::latencyText(row.latency), escapeBars(cell(row.detail))));
    }
    lines.emplace_back();
}

}  // namespace

std::string VerifyReport::latencyText(const std::optional<double>& seconds) {
    if (!seconds) return "\u2014";
    // fmt formats without the C locale, so a decimal comma never appears.
    return fmt::format("{:.1f}s", *seconds);
}

std::string VerifyReport::cellText(std::string_view text, const KeyRedactor& redactor) {
    // The report is read in a terminal too (cat, less -R), so it shows what the console shows.
    return TerminalText::shown(redactor.redact(text), TerminalText::Lines::join);
}

std::string VerifyReport::render(const std::vector<VerifyResult>& rows, const std::vector<std::string>& notices,
                                 const KeyRedactor& redactor) {
    std::vector<std::string> lines = {
        "<!--",
        "  VERIFICATION.md",
        "  Kelvo Nuvex",
        "",
        "  Written by kelvo-nuvex --verify.",
        "-->",
        "",
        "# Kelvo Nuvex \u2014 Phase 7 Verification",
        "",
        fmt::format("**{}**", totals(rows)),
        "",
        "Exercises the Nuvex stack (ContentExtractor + AIService + ported provider clients)",
        "against live APIs with real keys. Page content is sent only on an AI action; keys",
        "come from the environment and are never logged.",
        "",
    };
    // One paragraph per notice, so a reader of the rendered page sees each on its own.
    for (const auto& notice : notices) {
        lines.push_back(fmt::format("> **Test run:** {}", cellText(notice, redactor)));
        lines.emplace_back();
    }
    for (const auto& table : tables()) appendTable(lines, table, rows, redactor);
    // Lines are joined with line feeds, with no line feed after the last.
    return fmt::format("{}", fmt::join(lines, "\n"));
}

std::optional<std::string> VerifyReport::write(const std::filesystem::path& file, const std::string& text) {
    // Cleared so an errno left by earlier calls is not reported as this file's error.
    errno = 0;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) return errno ? std::strerror(errno) : "cannot open the file";
    out << text;
    out.flush();
    // Catches a write or flush failure; a stream error without errno still gives a message.
    if (!out) return errno ? std::strerror(errno) : "the write failed";
    out.close();
    // close can fail on its final flush even after the checks above.
    if (out.fail()) return "the write failed";
    return std::nullopt;
}

void VerifyReport::publish(const std::vector<VerifyResult>& rows, const std::vector<std::string>& notices,
                           const std::filesystem::path& directory, VerifyConsole& console) {
    // The report is written before the summary is printed, and it is redacted with the console's
    // redactor.
    auto problem = write(directory / kRelativePath, render(rows, notices, console.redactor()));

    std::string rule;
    for (int i = 0; i < 64; ++i) rule += "\u2014";
    console.line("");
    console.line(rule);
    // Only failed rows are listed between the two rules.
    for (const auto& row : rows) {
        if (row.passed) continue;
        console.line(fmt::format("\u274c [{}] {} {} [{}] \u2014 {}", row.section, row.provider, row.subject,
                                 row.test, row.detail));
    }
    console.line(rule);
    console.line(totals(rows));
    // The summary is printed whether or not the write worked; only the last line differs.
    if (problem)
        console.error(fmt::format("Could not write {}: {}", kRelativePath, *problem));
    else
        console.line(fmt::format("Full table: {}", kRelativePath));
}

}  // namespace nuvex
