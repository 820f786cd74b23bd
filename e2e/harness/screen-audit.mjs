// A whole screen checked the way a user meets it: every control shown and
// enabled can be brought into view and pressed, and no control's name is cut
// short or split inside a word. The same reach rule a press goes through (reach.mjs) is applied to
// every control at once, so one pass names every fault of a screen.
import { reachOf } from './reach.mjs';

/** What a user can operate with the pointer or the Tab key. */
export const CONTROLS = 'button, a[href], input, select, textarea, [role=button], [tabindex="0"], summary';

/**
 * Page-side: how many controls inside `scope` (a selector; the whole page
 * without one) that `skip` (a selector) does not name were checked, and the
 * faults found, each as `{ element, problem }`. A control counts once it has a box a user can see
 * and is enabled; each is scrolled into view as a user would scroll to it.
 */
export function controlFaults({ controls, scope, skip, reach }) {
  const nameOf = (el) => {
    const own = el.getAttribute('aria-label') || el.getAttribute('title') || el.getAttribute('placeholder') ||
      (el.labels?.[0]?.textContent) || el.textContent || el.value || '';
    const text = own.trim().replace(/\s+/g, ' ').slice(0, 50);
    const first = typeof el.className === 'string' ? el.className.trim().split(/\s+/)[0] : '';
    return `<${el.tagName.toLowerCase()}${first ? `.${first}` : ''}${el.type && el.tagName === 'INPUT' ? ` type=${el.type}` : ''}> "${text}"`;
  };
  // A closed <details> keeps its content laid out but undrawn (Chromium hides it for find-in-page): only its summary shows.
  const folded = (el) => {
    for (let d = el.parentElement?.closest('details:not([open])'); d; d = d.parentElement?.closest('details:not([open])')) {
      if (!d.querySelector(':scope > summary')?.contains(el)) return true;
    }
    return false;
  };
  const shown = (el) => {
    if (folded(el)) return false;
    const r = el.getBoundingClientRect();
    // One pixel or less is a control kept for screen readers (or a hidden file input's stand-in).
    if (r.width <= 1 || r.height <= 1) return false;
    const style = getComputedStyle(el);
    return style.visibility === 'visible' && !el.closest('[inert], [aria-hidden=true]');
  };
  const disabled = (el) => el.matches(':disabled') || el.getAttribute('aria-disabled') === 'true';
  const clipped = (el) => {
    const style = getComputedStyle(el);
    const hides = /^(hidden|clip)$/.test(style.overflowX);
    if (hides && el.scrollWidth > el.clientWidth + 1) return 'its text is cut off at its side';
    if (style.textOverflow === 'ellipsis' && el.scrollWidth > el.clientWidth) return 'its name ends in an ellipsis';
    return undefined;
  };
  // An empty one-line field's placeholder wider than the field's text room.
  const measure = document.createElement('canvas').getContext('2d');
  const placeholderCut = (el) => {
    if (el.tagName !== 'INPUT' || !el.placeholder || el.value) return undefined;
    const style = getComputedStyle(el);
    measure.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
    const room = el.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    return measure.measureText(el.placeholder).width > room + 1 ? 'its placeholder is cut off' : undefined;
  };
  // A word split over two lines though a line of its box would hold it whole (break-all, say).
  const splitWord = (holder) => {
    const walker = document.createTreeWalker(holder, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      let block = node.parentElement;
      while (block !== holder && getComputedStyle(block).display.startsWith('inline')) block = block.parentElement;
      const style = getComputedStyle(block);
      const room = block.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      // Words, each with the hyphen or slash a line may break after.
      for (const m of node.textContent.matchAll(/[^\s\-\u2010-\u2014/]+[\-\u2010-\u2014/]?/g)) {
        const range = document.createRange();
        range.setStart(node, m.index);
        range.setEnd(node, m.index + m[0].length);
        const rects = [...range.getClientRects()].filter((r) => r.width > 0);
        if (new Set(rects.map((r) => Math.round(r.top))).size < 2) continue;
        const width = rects.reduce((sum, r) => sum + r.width, 0);
        if (width < room - 1) return `breaks the word "${m[0]}" over two lines`;
      }
    }
    return undefined;
  };
  const root = scope ? document.querySelector(scope) : document.body;
  if (!root) return { controls: 0, faults: [{ element: scope, problem: 'is not on the screen' }] };
  const faults = [];
  const all = [...root.querySelectorAll(controls)].filter((el) => shown(el) && !disabled(el) && !(skip && el.matches(skip)));
  for (const el of all) {
    el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    const result = reach(el);
    if (result.problem) faults.push({ element: nameOf(el), problem: result.problem });
    // A name a control shows: its own text, and the text holders inside it.
    if (el.matches('input, select, textarea')) {
      const cut = placeholderCut(el);
      if (cut) faults.push({ element: nameOf(el), problem: cut });
      continue;
    }
    const split = splitWord(el);
    if (split) faults.push({ element: nameOf(el), problem: split });
    for (const holder of [el, ...el.querySelectorAll('*')]) {
      if (!holder.getClientRects().length || !holder.textContent.trim()) continue;
      // Words kept in a one-pixel box are there for screen readers; the control shows its symbol.
      const box = holder.getBoundingClientRect();
      if (box.width <= 1 || box.height <= 1) continue;
      const cut = clipped(holder);
      if (cut) {
        faults.push({ element: nameOf(el), problem: holder === el ? cut : `${cut} (in its <${holder.tagName.toLowerCase()}>)` });
        break;
      }
    }
  }
  // Labels name the fields they hold or point at; they are read, not pressed.
  for (const label of root.querySelectorAll('label')) {
    if (!shown(label) || (skip && label.matches(skip))) continue;
    const cut = clipped(label) ?? splitWord(label);
    if (cut) faults.push({ element: `<label> "${label.textContent.trim().replace(/\s+/g, ' ').slice(0, 50)}"`, problem: cut });
  }
  return { controls: all.length, faults };
}

// Two frames drawn and every finite animation (a drawer sliding in, a fade) ended.
const SETTLE = `(async () => {
  const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  await frames();
  const finite = document.getAnimations().filter((a) => a.playState === 'running' && a.effect?.getComputedTiming().iterations !== Infinity);
  await Promise.all(finite.map((a) => a.finished.catch(() => {})));
  await frames();
})()`;

/** Waits until the page shows what it will go on showing. */
export const settled = (page) => page.evaluate(SETTLE);

/** Runs `controlFaults` in the page of `page` (the shell's page driver) once it has settled. */
export async function auditControls(page, { scope, skip } = {}) {
  await settled(page);
  const options = JSON.stringify({ controls: CONTROLS, scope, skip });
  return page.evaluate(`(${controlFaults})({ ...${options}, reach: ${reachOf} })`);
}
