// Busy watch of Kelvo Nuvex. Runs in the browser's private script world of every frame, before the
// page's own scripts, so that a frame of another site, whose document no other frame may read,
// answers for itself whether the user would lose something if the page were put away.
//
// It notes the editable regions (contenteditable hosts, or a document in design mode) that the user
// typed into. The page's own changes to a region raise no input event, and an event the page makes
// up is not trusted. Inside a shadow root the event reaches the document retargeted at the root's
// host, so the region is the first element of its path.
//
// A closed shadow root keeps its inside from us: typing there reaches the document with the host as
// the first element of its path, a host whose shadowRoot is null. What was typed cannot be read, so
// such a host counts as work in progress for as long as it is in the document.
//
// Asked, a frame looks at its document and every open shadow root in it: a media element that plays,
// or a control the user changed, is such a thing. A control counts as changed when it differs from
// what an untouched one with the same markup shows: a fresh element built from its attributes stands
// for that, so the engine's own defaults (a range's midpoint, a colour's black, a select's first
// option, a value the engine tidies) need no copy here. An editable region the user typed into
// counts while it is in the document and holds something.
//
// The question travels down the frame tree: the main frame is asked by the browser, and each frame
// passes it to its own child frames (only a window's parent may ask it), which answer the browser
// directly through the "nuvexBusy" handler. Each answer names the frame that asked and says how many
// child frames it asked in turn, so the browser knows which answers to wait for, in whatever order
// they arrive. A frame inside a closed shadow root is out of its parent's sight: every frame makes
// itself known to its parent as its document starts, and is asked with the others while it is
// there. The page's own scripts never see these messages.
//
// globalThis.nuvexBusyAnswer(token) asks this frame, and through it its child frames; it answers
// {token, frame, busy, children}.
(() => {
  const edited = new Set();
  const unseen = new Set();
  const isControl = (element) =>
    element instanceof HTMLInputElement || element instanceof HTMLTextAreaElement ||
    element instanceof HTMLSelectElement;
  document.addEventListener('input', (event) => {
    if (!event.isTrusted) return;
    const target = event.composedPath()[0];
    if (!(target instanceof Element)) return;
    if (target instanceof HTMLElement && target.isContentEditable) edited.add(target);
    else if (!isControl(target) && !target.shadowRoot) unseen.add(target);
  }, true);

  const rootsOf = (document) => {
    const roots = [document];
    for (let i = 0; i < roots.length; ++i)
      for (const element of roots[i].querySelectorAll('*'))
        if (element.shadowRoot) roots.push(element.shadowRoot);
    return roots;
  };

  const changed = (roots) => {
    for (const host of [...unseen]) {
      if (!host.isConnected) unseen.delete(host);
      else return true;
    }
    const all = (selector) => roots.flatMap((root) => [...root.querySelectorAll(selector)]);
    for (const media of all('audio, video'))
      if (!media.paused && !media.ended) return true;
    const inert = new Set(['hidden', 'submit', 'button', 'reset', 'image']);
    for (const field of all('input')) {
      const type = field.type;
      if (inert.has(type)) continue;
      if (type === 'checkbox' || type === 'radio') {
        if (field.checked !== field.defaultChecked) return true;
      } else if (type === 'file') {
        if (field.files && field.files.length > 0) return true;
      } else {
        const untouched = document.createElement('input');
        for (const name of ['type', 'min', 'max', 'step', 'multiple', 'value']) {
          const value = field.getAttribute(name);
          if (value !== null) untouched.setAttribute(name, value);
        }
        if (field.value !== untouched.value) return true;
      }
    }
    for (const area of all('textarea')) {
      const untouched = document.createElement('textarea');
      untouched.defaultValue = area.defaultValue;
      if (area.value !== untouched.value) return true;
    }
    for (const select of all('select')) {
      const untouched = document.createElement('select');
      untouched.multiple = select.multiple;
      if (select.hasAttribute('size')) untouched.setAttribute('size', select.getAttribute('size'));
      for (const option of select.options) {
        const copy = document.createElement('option');
        const group = option.parentElement;
        copy.disabled = option.disabled || (group instanceof HTMLOptGroupElement && group.disabled);
        copy.defaultSelected = option.defaultSelected;
        untouched.append(copy);
      }
      const options = untouched.options;
      if ([...select.options].some((option, i) => option.selected !== options[i].selected)) return true;
    }
    for (const region of [...edited]) {
      if (!region.isConnected) edited.delete(region);
      else if (/\S/.test(region.textContent) || region.querySelector('img')) return true;
    }
    return false;
  };

  // Child frames that made themselves known; a frame taken out of the document is closed.
  const known = new Set();
  window.addEventListener('message', (event) => {
    const data = event.data;
    if (!data || data.nuvexBusyFrame !== true || !event.source) return;
    event.stopImmediatePropagation();
    known.add(event.source);
  }, true);

  const frame = Math.random().toString(36).slice(2) + Date.now().toString(36);
  const answer = (token) => {
    let busy = true;
    const children = new Set();
    try {
      const roots = rootsOf(document);
      busy = changed(roots);
      // Frames in shadow roots are not among window.frames.
      for (let i = 0; i < window.frames.length; ++i) children.add(window.frames[i]);
      for (const root of roots)
        for (const owner of root.querySelectorAll('iframe, frame, object'))
          if (owner.contentWindow) children.add(owner.contentWindow);
      for (const child of [...known]) {
        if (child.closed || child.parent !== window) known.delete(child);
        else children.add(child);
      }
      for (const child of children) child.postMessage({nuvexBusyQuestion: token, from: frame}, '*');
    } catch (e) {
      // A frame that cannot tell, or cannot ask its own frames, keeps the page.
      busy = true;
    }
    return {token, frame, busy, children: children.size};
  };
  globalThis.nuvexBusyAnswer = answer;

  if (window.parent === window) return;
  window.parent.postMessage({nuvexBusyFrame: true}, '*');
  window.addEventListener('message', (event) => {
    const data = event.data;
    if (event.source !== window.parent || !data || typeof data.nuvexBusyQuestion !== 'string') return;
    event.stopImmediatePropagation();
    const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.nuvexBusy;
    if (handler) handler.postMessage(Object.assign(answer(data.nuvexBusyQuestion), {parent: String(data.from)}));
  }, true);
})();
