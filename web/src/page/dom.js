// The page's document: its elements by id, a paragraph made, and the verdict line shown.
export const $ = (id) => document.getElementById(id);

// A paragraph of `text`, of the class `className` where given.
export function paragraph(text, className) {
  const p = document.createElement("p");
  p.textContent = text;
  if (className) p.className = className;
  return p;
}

// The one plain line that says what happened, above the details; read out by screen readers
// (the element is a live region) and scrolled into view.
export function showVerdict(id, text) {
  const line = $(id);
  line.textContent = text;
  line.hidden = text === "";
  if (text !== "") line.scrollIntoView({ block: "nearest" });
}
