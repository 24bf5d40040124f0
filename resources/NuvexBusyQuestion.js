// Busy question of Kelvo Nuvex: the body of the function that the browser calls in the main frame's
// private script world, with the question's `token` as its argument. It asks the busy watch, which
// passes the question down to the child frames, and answers {token, frame, busy, children}; null
// where the watch did not run (a document without a DOM to ask).
const ask = globalThis.nuvexBusyAnswer;
return ask ? ask(token) : null;
