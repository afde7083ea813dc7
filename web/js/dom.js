// Every value that came from the service reaches the page as a text node or
// an attribute value, never as markup: this module is the only place that
// creates elements, and it has no way to parse HTML.

const SVG_NS = 'http://www.w3.org/2000/svg';

function append(parent, child) {
  if (child === null || child === undefined || child === false) return;
  if (Array.isArray(child)) { child.forEach((c) => append(parent, c)); return; }
  parent.appendChild(child instanceof Node ? child : document.createTextNode(String(child)));
}

function setProps(node, props) {
  for (const [key, value] of Object.entries(props || {})) {
    if (value === null || value === undefined || value === false) continue;
    if (key.startsWith('on') && typeof value === 'function') {
      node.addEventListener(key.slice(2).toLowerCase(), value);
    } else if (key === 'class') {
      node.setAttribute('class', Array.isArray(value) ? value.filter(Boolean).join(' ') : value);
    } else if (key === 'dataset') {
      Object.assign(node.dataset, value);
    } else if (key === 'value' || key === 'checked' || key === 'selected') {
      node[key] = value;
    } else {
      node.setAttribute(key, value === true ? '' : String(value));
    }
  }
}

// el('p', {class: 'note'}, 'text', child, ...)
export function el(tag, props, ...children) {
  const node = document.createElement(tag);
  setProps(node, props);
  append(node, children);
  return node;
}

export function svg(tag, props, ...children) {
  const node = document.createElementNS(SVG_NS, tag);
  setProps(node, props);
  append(node, children);
  return node;
}

export function replaceChildren(node, ...children) {
  while (node.firstChild) node.removeChild(node.firstChild);
  append(node, children);
  return node;
}

let idCounter = 0;
export function uniqueId(prefix) {
  idCounter += 1;
  return `${prefix}-${idCounter}`;
}

// A labelled form control: the label's "for" always names the control.
export function field({ label, name, type = 'text', value = '', options, hint, ...rest }) {
  const id = uniqueId(`f-${name}`);
  const hintId = hint ? `${id}-hint` : null;
  let control;
  if (type === 'select') {
    control = el('select', { id, name, 'aria-describedby': hintId, ...rest });
    fillOptions(control, options || [], value);
  } else {
    control = el('input', { id, name, type, value, 'aria-describedby': hintId, ...rest });
  }
  return el('div', { class: 'field' },
    el('label', { for: id }, label),
    control,
    hint ? el('span', { class: 'hint', id: hintId }, hint) : null);
}

// Rebuilds a select's options and keeps its choice when that still exists.
export function fillOptions(select, options, wanted) {
  const keep = wanted !== undefined ? String(wanted) : select.value;
  replaceChildren(select, options.map(([value, text]) => el('option', { value: String(value) }, text)));
  if ([...select.options].some((o) => o.value === keep)) select.value = keep;
}

// A status line beside a form: polite for success, an alert for refusals.
export function statusLine() {
  const node = el('p', { class: 'status', role: 'status', 'aria-live': 'polite', tabindex: '-1' });
  return {
    node,
    clear() { node.className = 'status'; node.textContent = ''; },
    ok(text) { node.className = 'status ok'; node.textContent = text; },
    error(text) { node.className = 'status error'; node.textContent = text; },
    busy(text) { node.className = 'status busy'; node.textContent = text; },
  };
}
