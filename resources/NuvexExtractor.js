// Page driver of Kelvo Nuvex. Runs in the browser's private script world, after Readability.js and
// Readability-readerable.js. It reads the page and never changes it: Readability works on a clone of
// the document, nothing is written into the live DOM and no request leaves the page.
//
// window.__kelvoNuvex.extract(mode, maxBytes) answers {ok: true, context: <page record>} or
// {ok: false, error: <short message>} and never throws. Positions in the record (heading offsets) are
// counted in Unicode code points of the Markdown, the unit the browser's chunker uses.
(function () {
  "use strict";

  if (window.__kelvoNuvex) return;

  var BLOCK_TAGS = new Set([
    "ADDRESS", "ARTICLE", "ASIDE", "BLOCKQUOTE", "BODY", "CENTER", "DD", "DETAILS", "DIV", "DL", "DT",
    "FIELDSET", "FIGCAPTION", "FIGURE", "FOOTER", "FORM", "H1", "H2", "H3", "H4", "H5", "H6", "HEADER",
    "HR", "LI", "MAIN", "NAV", "OL", "P", "PRE", "SECTION", "SUMMARY", "TABLE", "TBODY", "TD", "TFOOT",
    "TH", "THEAD", "TR", "UL",
  ]);
  var SKIPPED_TAGS = new Set([
    "SCRIPT", "STYLE", "NOSCRIPT", "TEMPLATE", "SVG", "CANVAS", "IFRAME", "OBJECT", "EMBED", "BUTTON",
    "INPUT", "SELECT", "TEXTAREA", "IMG", "PICTURE", "VIDEO", "AUDIO", "SOURCE", "HEAD", "TITLE", "META",
    "LINK",
  ]);
  var SELECTION_DEBOUNCE_MS = 150;
  var SELECTION_CONTEXT_LIMIT = 2000;

  // Lone surrogates cannot travel as UTF-8; they become U+FFFD.
  function wellFormed(s) {
    s = String(s);
    if (typeof s.toWellFormed === "function") return s.toWellFormed();
    return s.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(^|[^\uD800-\uDBFF])[\uDC00-\uDFFF]/g, function (m, lead) {
      return (lead || "") + "\uFFFD";
    });
  }

  // Code points that s adds to a text, counted as they stand once wellFormed() has run: a surrogate
  // pair counts once and half of one (which becomes U+FFFD) once too. afterHigh says the text so far
  // ends in a high surrogate, which a low one at the start of s completes.
  function codePointLength(s, afterHigh) {
    var n = 0;
    var high = afterHigh === true;
    for (var i = 0; i < s.length; i++) {
      var c = s.charCodeAt(i);
      if (high && c >= 0xdc00 && c <= 0xdfff) {
        high = false;
        continue;
      }
      n++;
      high = c >= 0xd800 && c <= 0xdbff;
    }
    return n;
  }

  function endsInHighSurrogate(s) {
    var c = s.charCodeAt(s.length - 1);
    return c >= 0xd800 && c <= 0xdbff;
  }

  function collapse(s) {
    return s.replace(/[ \t\n\r\f]+/g, " ");
  }

  function isBlock(node) {
    return node.nodeType === 1 && BLOCK_TAGS.has(node.tagName.toUpperCase());
  }

  // Accumulates Markdown and knows its length in code points, so a heading's offset is taken at the
  // moment its "#" is written. Blank lines are managed here rather than cleaned up afterwards, which
  // would move text under the recorded offsets.
  function Writer() {
    this.parts = [];
    this.length = 0;
    this.endsInHigh = false;
    this.tail = "";
    this.headings = [];
  }
  Writer.prototype.write = function (s) {
    if (!s) return;
    this.parts.push(s);
    this.length += codePointLength(s, this.endsInHigh);
    this.endsInHigh = endsInHighSurrogate(s);
    this.tail = (this.tail + s).slice(-2);
  };
  Writer.prototype.blockBreak = function () {
    if (this.length === 0 || this.tail === "\n\n") return;
    this.write(this.tail.endsWith("\n") ? "\n" : "\n\n");
  };
  Writer.prototype.lineBreak = function () {
    if (this.length === 0 || this.tail.endsWith("\n")) return;
    this.write("\n");
  };
  Writer.prototype.text = function () {
    return this.parts.join("");
  };

  function inlineText(node) {
    if (node.nodeType === 3) return collapse(node.nodeValue);
    if (node.nodeType !== 1) return "";
    var tag = node.tagName.toUpperCase();
    if (SKIPPED_TAGS.has(tag)) return "";
    if (tag === "BR") return "\n";
    var inner = "";
    for (var child = node.firstChild; child; child = child.nextSibling) inner += inlineText(child);
    switch (tag) {
      case "STRONG":
      case "B": {
        var bold = inner.trim();
        return bold ? spaced(inner, "**" + bold + "**") : inner;
      }
      case "EM":
      case "I": {
        var em = inner.trim();
        return em ? spaced(inner, "*" + em + "*") : inner;
      }
      case "CODE":
      case "KBD":
      case "SAMP":
        return node.textContent ? "`" + collapse(node.textContent).trim() + "`" : "";
      case "A": {
        var label = inner.trim();
        var href = node.href || "";
        if (label && /^https?:/i.test(href)) return spaced(inner, "[" + label + "](" + href + ")");
        return inner;
      }
      default:
        return isBlock(node) ? " " + inner + " " : inner;
    }
  }

  // Keeps the white space that stood around an emphasised run outside its markers.
  function spaced(raw, marked) {
    return (/^\s/.test(raw) ? " " : "") + marked + (/\s$/.test(raw) ? " " : "");
  }

  function cleanParagraph(s) {
    return s
      .split("\n")
      .map(function (line) {
        return collapse(line).trim();
      })
      .join("\n")
      .trim();
  }

  function renderChildren(node, out, ctx) {
    var pending = "";
    var flush = function () {
      var text = cleanParagraph(pending);
      pending = "";
      if (!text) return;
      out.blockBreak();
      out.write(text);
    };
    for (var child = node.firstChild; child; child = child.nextSibling) {
      if (child.nodeType === 1 && isBlock(child)) {
        flush();
        renderBlock(child, out, ctx);
      } else {
        pending += inlineText(child);
      }
    }
    flush();
  }

  // Content rendered on its own and then indented or quoted; headings inside it are not sections.
  function renderNested(node, ctx) {
    var inner = new Writer();
    renderChildren(node, inner, ctx);
    return inner.text();
  }

  function renderList(list, out, ctx) {
    var ordered = list.tagName.toUpperCase() === "OL";
    var number = ordered && list.start ? list.start : 1;
    var items = [];
    for (var child = list.firstChild; child; child = child.nextSibling) {
      if (child.nodeType !== 1 || child.tagName.toUpperCase() !== "LI") continue;
      var body = renderNested(child, { inList: true });
      if (!body) continue;
      var marker = ordered ? number++ + ". " : "- ";
      var pad = " ".repeat(marker.length);
      items.push(
        body
          .split("\n")
          .map(function (line, i) {
            return i === 0 ? marker + line : line ? pad + line : "";
          })
          .join("\n"),
      );
    }
    if (!items.length) return;
    if (ctx.inList) out.lineBreak();
    else out.blockBreak();
    out.write(items.join("\n"));
    if (ctx.inList) out.lineBreak();
    else out.blockBreak();
  }

  function renderTable(table, out) {
    var rows = [];
    var headerRow = false;
    table.querySelectorAll("tr").forEach(function (tr, index) {
      var cells = [];
      var allHeaders = true;
      for (var cell = tr.firstElementChild; cell; cell = cell.nextElementSibling) {
        var tag = cell.tagName.toUpperCase();
        if (tag !== "TD" && tag !== "TH") continue;
        if (tag !== "TH") allHeaders = false;
        cells.push(collapse(cell.textContent).trim().replace(/\|/g, "\\|"));
      }
      if (!cells.length) return;
      rows.push("| " + cells.join(" | ") + " |");
      if (index === 0 && allHeaders) {
        headerRow = true;
        rows.push("|" + cells.map(function () { return " --- "; }).join("|") + "|");
      }
    });
    if (!rows.length) return;
    out.blockBreak();
    out.write(rows.join("\n"));
    out.blockBreak();
    return headerRow;
  }

  function renderBlock(node, out, ctx) {
    var tag = node.tagName.toUpperCase();
    if (SKIPPED_TAGS.has(tag)) return;
    var level = /^H([1-6])$/.exec(tag);
    if (level) {
      var title = collapse(node.textContent).trim();
      if (!title) return;
      out.blockBreak();
      out.headings.push({ level: Number(level[1]), title: title, offset: out.length });
      out.write("#".repeat(Number(level[1])) + " " + title);
      out.blockBreak();
      return;
    }
    switch (tag) {
      case "PRE": {
        var code = node.textContent.replace(/\n+$/, "");
        if (!code.trim()) return;
        out.blockBreak();
        out.write("```\n" + code + "\n```");
        out.blockBreak();
        return;
      }
      case "UL":
      case "OL":
        renderList(node, out, ctx);
        return;
      case "TABLE":
        renderTable(node, out);
        return;
      case "HR":
        out.blockBreak();
        out.write("---");
        out.blockBreak();
        return;
      case "BLOCKQUOTE": {
        var quoted = renderNested(node, ctx);
        if (!quoted) return;
        out.blockBreak();
        out.write(
          quoted
            .split("\n")
            .map(function (line) {
              return line ? "> " + line : ">";
            })
            .join("\n"),
        );
        out.blockBreak();
        return;
      }
      default:
        renderChildren(node, out, ctx);
        if (tag === "P" || tag === "DIV" || tag === "SECTION" || tag === "ARTICLE") {
          if (!ctx.inList) out.blockBreak();
        }
    }
  }

  // The longest prefix within maxBytes UTF-8 bytes, cut between code points, and its length in code
  // points. encodeInto stops before a character that would not fit whole, so it finds the cut natively.
  function cutToBytes(s, maxBytes) {
    var encoder = new TextEncoder();
    if (s.length * 3 <= maxBytes) return { text: s, points: codePointLength(s), cut: false };
    var result = encoder.encodeInto(s, new Uint8Array(Math.min(maxBytes, s.length * 3)));
    var text = result.read < s.length ? s.slice(0, result.read) : s;
    return { text: text, points: codePointLength(text), cut: result.read < s.length };
  }

  function countWords(s) {
    var count = 0;
    var inWord = false;
    for (var i = 0; i < s.length; i++) {
      if (s.charCodeAt(i) === 32) {
        inWord = false;
      } else if (!inWord) {
        inWord = true;
        count++;
      }
    }
    return count;
  }

  function metaContent(selectors) {
    for (var i = 0; i < selectors.length; i++) {
      var el = document.querySelector(selectors[i]);
      var value = el && el.getAttribute("content");
      if (value && value.trim()) return value.trim();
    }
    return null;
  }

  function linkHref(selector) {
    var el = document.querySelector(selector);
    return el && el.href ? el.href : null;
  }

  function nonEmpty(value) {
    if (typeof value !== "string") return null;
    var trimmed = value.trim();
    return trimmed ? trimmed : null;
  }

  function blockAround(node) {
    if (node && node.nodeType !== 1) node = node.parentElement;
    while (node && node !== document.body && node !== document.documentElement) {
      if (isBlock(node)) return node;
      node = node.parentElement;
    }
    return node;
  }

  function currentSelection() {
    var selection = window.getSelection ? window.getSelection() : null;
    if (!selection || selection.rangeCount === 0 || selection.isCollapsed) return null;
    var text = selection.toString();
    if (!text.trim()) return null;
    var result = { text: wellFormed(text) };
    var block = blockAround(selection.getRangeAt(0).commonAncestorContainer);
    if (block) {
      var context = collapse(block.innerText || block.textContent || "").trim();
      if (context) result.context = wellFormed(Array.from(context).slice(0, SELECTION_CONTEXT_LIMIT).join(""));
    }
    return result;
  }

  function readerArticle() {
    if (typeof Readability !== "function") return null;
    if (typeof isProbablyReaderable === "function" && !isProbablyReaderable(document)) return null;
    var article = new Readability(document.cloneNode(true), {
      serializer: function (el) {
        return el;
      },
    }).parse();
    if (!article || !article.content || !collapse(article.textContent || "").trim()) return null;
    return article;
  }

  function rawText() {
    var body = document.body;
    if (!body) return "";
    var text = body.innerText;
    if (typeof text !== "string") text = body.textContent || "";
    return text
      .replace(/\r\n?/g, "\n")
      .split("\n")
      .map(function (line) {
        return line.replace(/[ \t\f]+/g, " ").trim();
      })
      .join("\n")
      .replace(/\n{3,}/g, "\n\n")
      .trim();
  }

  function extract(mode, maxBytes) {
    try {
      var limit = Number.isFinite(maxBytes) && maxBytes >= 0 ? Math.floor(maxBytes) : 600000;
      var article = null;
      try {
        article = readerArticle();
      } catch (e) {
        article = null;
      }

      var markdown;
      var headings = [];
      if (article) {
        var writer = new Writer();
        renderBlock(article.content, writer, { inList: false });
        markdown = wellFormed(writer.text().replace(/\s+$/, ""));
        headings = writer.headings;
      } else {
        markdown = wellFormed(rawText());
      }

      var cut = cutToBytes(markdown, limit);
      if (cut.cut) {
        markdown = cut.text;
        headings = headings.filter(function (h) {
          return h.offset < cut.points;
        });
      }

      var context = {
        url: wellFormed(location.href),
        canonical: wellFormed(linkHref('link[rel~="canonical" i]') || ""),
        title: wellFormed(nonEmpty(article && article.title) || document.title || ""),
      };
      var optional = {
        byline: (article && nonEmpty(article.byline)) || metaContent(['meta[name="author" i]']),
        description: metaContent([
          'meta[name="description" i]',
          'meta[property="og:description" i]',
          'meta[name="twitter:description" i]',
        ]) || (article && nonEmpty(article.excerpt)),
        siteName: (article && nonEmpty(article.siteName)) || metaContent(['meta[property="og:site_name" i]']),
        lang: nonEmpty(document.documentElement.getAttribute("lang")) || (article && nonEmpty(article.lang)),
        published: (article && nonEmpty(article.publishedTime)) ||
          metaContent(['meta[property="article:published_time" i]', 'meta[name="date" i]']),
        favicon: linkHref('link[rel~="icon" i]'),
      };
      Object.keys(optional).forEach(function (key) {
        if (optional[key]) context[key] = wellFormed(optional[key]);
      });
      context.markdown = markdown;
      context.quality = article ? "reader" : "rawText";
      context.headings = headings.map(function (h) {
        return { level: h.level, title: wellFormed(h.title), offset: h.offset };
      });
      var selection = currentSelection();
      if (selection) context.selection = selection;
      context.wordCount = countWords(markdown);
      context.truncated = cut.cut;
      return { ok: true, context: context };
    } catch (e) {
      return { ok: false, error: wellFormed((e && e.message) || String(e) || "unknown") };
    }
  }

  // Selection reports for the tab: the text and its rectangle in the view's CSS pixels, sent once the
  // selection has been still for a moment.
  var selectionTimer = null;
  var selectionShown = false;
  function postSelection() {
    selectionTimer = null;
    try {
      var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.nuvexSelection;
      if (!handler) return;
      var selection = window.getSelection ? window.getSelection() : null;
      var text = selection && selection.rangeCount > 0 && !selection.isCollapsed ? selection.toString() : "";
      if (!text.trim()) {
        selectionShown = false;
        handler.postMessage({ text: "" });
        return;
      }
      var rect = selection.getRangeAt(0).getBoundingClientRect();
      selectionShown = true;
      handler.postMessage({ text: wellFormed(text), x: rect.left, y: rect.top, w: rect.width, h: rect.height });
    } catch (e) {
      // A failed report only means the toolbar does not move; the page must never see an error of ours.
    }
  }
  document.addEventListener("selectionchange", function () {
    if (selectionTimer !== null) clearTimeout(selectionTimer);
    selectionTimer = setTimeout(postSelection, SELECTION_DEBOUNCE_MS);
  });

  // A selection that moves on screen (the page or a box inside it scrolls, the view is resized, the
  // text rewraps) is reported again, at most once per turn of the page's event loop, so the bar
  // follows it. Nothing is sent while nothing is selected.
  var movePending = false;
  function selectionMoved() {
    if (!selectionShown || movePending || selectionTimer !== null) return;
    movePending = true;
    setTimeout(function () {
      movePending = false;
      if (selectionTimer === null) postSelection();
    }, 0);
  }
  window.addEventListener("scroll", selectionMoved, { capture: true, passive: true });
  window.addEventListener("resize", selectionMoved, { passive: true });
  if (typeof ResizeObserver === "function") {
    try {
      new ResizeObserver(selectionMoved).observe(document.documentElement);
    } catch (e) {
      // Without the observer a rewrap is still caught by the next scroll or resize.
    }
  }

  window.__kelvoNuvex = Object.freeze({ extract: extract });
})();
