// Parse report of Kelvo Nuvex. Runs in the browser's private script world of the top frame, at
// document start: says when the top document has been parsed (DOMContentLoaded), which a picture or a
// stylesheet that never arrives does not hold up, unlike the end of the load. The message's body is the
// document's address.
(() => {
  const report = () => window.webkit.messageHandlers.nuvexDocumentParsed.postMessage(location.href);
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', report, {once: true});
  else report();
})();
