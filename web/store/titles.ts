// Chat titles: cleaning what a naming model proposes, and fitting a title to
// the width of a sidebar row.

const MAX_TITLE = 32;
const CUT_AFTER = 12;

/** A model's proposal made into a title (before fitting). */
export function cleanTitle(reply: string): string {
  let t = (reply.split(/\r?\n/)[0] ?? '').trim();
  t = t.replace(/^(title|name|chat)\s*[:\-—]\s*/i, '');
  t = t.replace(/^[*_`"'“‘]+/, '').replace(/[*_`"'”’]+$/, '');
  t = t.replace(/[.!?]+$/, '');
  t = t.replace(/\s+/g, ' ').trim();
  return cutTitle(t, MAX_TITLE);
}

/** Over `max` characters: cut there, then back to the last blank when it lies after the 12th character. */
export function cutTitle(text: string, max: number): string {
  if (text.length <= max) return text;
  let t = text.slice(0, max);
  const blank = t.lastIndexOf(' ');
  if (blank > CUT_AFTER) t = t.slice(0, blank);
  return t.trim();
}

/** Drops whole words from the end, then characters of a last word that alone is too wide. */
export function fitTitle(title: string, fits: (text: string) => boolean): string {
  if (fits(title)) return title;
  let words = title.split(' ');
  while (words.length > 1 && !fits(words.join(' '))) words = words.slice(0, -1);
  let text = words.join(' ');
  while (text.length > 4 && !fits(text)) text = text.slice(0, -1);
  return text;
}

const DEFAULT_ROW_WIDTH = 202;
const DEFAULT_FONT = '14px "Segoe UI"';

/** Fits a title to the first workspace row's title box, measured in its font. */
export function fitTitleToRow(title: string, doc: Document = document): string {
  const sample = doc.querySelector<HTMLElement>('.ws-group .chat-title');
  const icon = sample?.parentElement?.querySelector<HTMLElement>('.chat-row-icon');
  let width = DEFAULT_ROW_WIDTH;
  if (sample) {
    const iconWidth = icon ? icon.getBoundingClientRect().width + parseFloat(getComputedStyle(icon).marginRight || '0') : 0;
    const measured = sample.getBoundingClientRect().width - iconWidth - 2;
    if (measured > 40) width = measured;
  }
  const fontSource = sample ?? doc.querySelector<HTMLElement>('.chat-title');
  const font = fontSource ? getComputedStyle(fontSource).font || DEFAULT_FONT : DEFAULT_FONT;
  const context = doc.createElement('canvas').getContext('2d');
  if (!context) return title;
  context.font = font;
  return fitTitle(title, (text) => context.measureText(text).width <= width);
}
