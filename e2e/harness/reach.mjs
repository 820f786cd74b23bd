// What a user can press: an element whose box lies wholly inside the window
// and whose centre nothing else covers, after scrolling only what a user can
// scroll. The desktop driver and the browser-mode driver both press through
// this check, so a test fails, naming the element, where a user could not
// reach it.

/**
 * Page-side: brings `el` into view by scrolling the containers a user can
 * scroll (never one whose overflow is hidden), then answers `{ at }`, its
 * centre in window coordinates, or `{ problem }`, why a user cannot press it.
 */
export function reachOf(el) {
  const describe = (node) => {
    if (!node) return 'nothing';
    const name = node.getAttribute?.('aria-label') || node.getAttribute?.('title') || node.textContent?.trim().replace(/\s+/g, ' ').slice(0, 40);
    const classes = typeof node.className === 'string' && node.className.trim() ? `.${node.className.trim().split(/\s+/).join('.')}` : '';
    return `<${node.tagName?.toLowerCase()}${classes}>${name ? ` "${name}"` : ''}`;
  };
  const round = (n) => Math.round(n);
  const box = (r) => `${round(r.left)},${round(r.top)}–${round(r.right)},${round(r.bottom)}`;
  const userScrolls = (style, axis) => /^(auto|scroll|overlay)$/.test(style[axis]);
  // The page scrolls unless the root (or the body, which hands its overflow to a visible root) hides it.
  const viewportScrolls = (axis) => {
    const root = getComputedStyle(document.documentElement)[axis];
    const own = root === 'visible' ? getComputedStyle(document.body)[axis] : root;
    return !/^(hidden|clip)$/.test(own);
  };
  const scrollInto = (scroller, viewTop, viewBottom, viewLeft, viewRight, vertical, horizontal) => {
    const r = el.getBoundingClientRect();
    let dy = 0;
    let dx = 0;
    if (vertical && (r.top < viewTop || r.bottom > viewBottom)) dy = (r.top + r.bottom) / 2 - (viewTop + viewBottom) / 2;
    if (horizontal && (r.left < viewLeft || r.right > viewRight)) dx = (r.left + r.right) / 2 - (viewLeft + viewRight) / 2;
    if (dx || dy) scroller.scrollBy({ left: dx, top: dy, behavior: 'instant' });
  };
  if (!el.isConnected) return { problem: 'is not in the page' };
  for (let p = el.parentElement; p && p !== document.body && p !== document.documentElement; p = p.parentElement) {
    const style = getComputedStyle(p);
    const vertical = userScrolls(style, 'overflowY') && p.scrollHeight > p.clientHeight;
    const horizontal = userScrolls(style, 'overflowX') && p.scrollWidth > p.clientWidth;
    if (!vertical && !horizontal) continue;
    const r = p.getBoundingClientRect();
    const top = r.top + p.clientTop;
    const left = r.left + p.clientLeft;
    scrollInto(p, top, top + p.clientHeight, left, left + p.clientWidth, vertical, horizontal);
  }
  scrollInto(window, 0, innerHeight, 0, innerWidth, viewportScrolls('overflowY'), viewportScrolls('overflowX'));

  const r = el.getBoundingClientRect();
  if (!r.width || !r.height) return { problem: 'has no box on screen' };
  const SLACK = 0.5;
  if (r.left < -SLACK || r.top < -SLACK || r.right > innerWidth + SLACK || r.bottom > innerHeight + SLACK) {
    return { problem: `lies outside the window: its box ${box(r)}, the window 0,0–${innerWidth},${innerHeight}` };
  }
  const at = { x: (r.left + r.right) / 2, y: (r.top + r.bottom) / 2 };
  const top = document.elementFromPoint(at.x, at.y);
  if (!top || !(el === top || el.contains(top))) {
    return { problem: `is covered at its centre (${round(at.x)},${round(at.y)}) by ${describe(top)}` };
  }
  return { at, name: describe(el) };
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * Polls `attempt()` (which answers `reachOf`'s result, or undefined while the
 * element is not there) until the element can be pressed, and answers its
 * centre; past `timeout` ms it throws, naming `what` and the last reason.
 */
export async function untilReachable(attempt, what, timeout = 30000) {
  const end = Date.now() + timeout;
  let last = 'is not in the page';
  for (;;) {
    const result = await attempt(Math.max(1, end - Date.now()));
    if (result?.at) return result.at;
    if (result?.problem) last = result.problem;
    if (Date.now() > end) throw new Error(`${what} cannot be pressed: it ${last}`);
    await pause(100);
  }
}

// Locator actions that press or type into an element; each first waits until a user could reach it.
const PRESSES = ['click', 'dblclick', 'tap', 'check', 'uncheck', 'setChecked', 'selectOption', 'fill'];

/**
 * Makes every press a Playwright locator makes (in this process) wait for the
 * element to be reachable first; Playwright's own checks (visible, enabled,
 * receives the event) follow as before. `locator` is any locator, for its class.
 */
export function pressOnlyReachable(locator) {
  const proto = Object.getPrototypeOf(locator);
  if (proto.__pressesReachable) return;
  proto.__pressesReachable = true;
  for (const name of PRESSES) {
    const original = proto[name];
    proto[name] = async function press(...args) {
      const options = args.find((a) => a && typeof a === 'object' && !Array.isArray(a) && 'timeout' in a);
      await untilReachable(
        (left) => this.evaluate(reachOf, undefined, { timeout: left }).catch((error) => {
          if (/Timeout|timed out/i.test(error.message)) return undefined;
          throw error;
        }),
        String(this),
        options?.timeout || 30000,
      );
      return original.apply(this, args);
    };
  }
}
