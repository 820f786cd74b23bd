// The reader's rules that need no React: file names, the standalone HTML page,
// and the search highlights over the rendered article.

import { downloadBlob } from './page-helpers';
import { fitFileName } from '../common/file-names';

export const READER_THEMES = [
  { key: 'sepia', label: '📜 Sepia' },
  { key: 'light', label: '☀ Light' },
  { key: 'dark', label: '🌙 Dark' },
] as const;

export const SEARCH_DELAY_MS = 220;
export const MIN_QUERY = 2;
export const HIT_CLASS = 'md-hit';

/** The title as a download name: forbidden runs become "_", a final ".ext" is dropped. */
export function readerFileName(title: string | undefined, extension: 'md' | 'html'): string {
  let name = (title || 'Document').replace(/[\\/:*?"<>|]+/g, '_');
  const dot = name.lastIndexOf('.');
  if (dot >= 0 && dot < name.length - 1) name = name.slice(0, dot);
  return fitFileName(name, `.${extension}`);
}

export const stepTextSize = (size: number, step: number) => Math.round(Math.min(1.5, Math.max(0.8, size + step)) * 100) / 100;

const escapeHtml = (text: string) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

const PAGE_STYLE = `body{margin:0;background:#faf9f7;color:#23201c;font:16px/1.7 system-ui,-apple-system,"Segoe UI",sans-serif}
main{max-width:820px;margin:3rem auto;padding:0 1.5rem}
h1,h2,h3,h4,p,li,blockquote{font-family:Georgia,"Times New Roman",serif}
h1{font-size:2rem;border-bottom:2px solid #e7e2d8;padding-bottom:.3rem}h2{font-size:1.5rem}h3{font-size:1.2rem}
a{color:#9a5b2e}blockquote{margin:1rem 0;padding:.5rem 1rem;border-left:3px solid #c9a06a;background:#f3eee2}
code{background:#efeae0;padding:.1rem .3rem;border-radius:3px}pre{background:#2b2620;color:#f3ede0;padding:1rem;overflow:auto;border-radius:4px}
pre code{background:none;color:inherit;padding:0}table{width:100%;border-collapse:collapse}th,td{border:1px solid #ddd6c8;padding:.4rem .6rem}
th{background:#f0ebe0}img{max-width:100%}`;

export function standaloneHtml(title: string, articleHtml: string): string {
  return `<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>${escapeHtml(title)}</title>
<style>${PAGE_STYLE}</style>
</head>
<body>
<main>${articleHtml}</main>
</body>
</html>
`;
}

export const downloadText = (fileName: string, text: string, type: string): void => downloadBlob(new Blob([text], { type }), fileName);

/** Unwraps every highlight and joins the text it split. */
export function clearHighlights(root: HTMLElement): void {
  const hits = root.querySelectorAll(`mark.${HIT_CLASS}`);
  const parents = new Set<Node>();
  hits.forEach((hit) => {
    const parent = hit.parentNode;
    if (!parent) return;
    parent.replaceChild(document.createTextNode(hit.textContent ?? ''), hit);
    parents.add(parent);
  });
  parents.forEach((p) => p.normalize());
}

/** Not hidden, not display:none, and not inside a collapsed details element (its summary shows). */
function displayed(element: Element | null): boolean {
  for (let e = element; e; e = e.parentElement) {
    if (e instanceof HTMLElement && (e.hidden || getComputedStyle(e).display === 'none')) return false;
    const parent = e.parentElement;
    if (parent instanceof HTMLDetailsElement && !parent.open && e.tagName !== 'SUMMARY') return false;
  }
  return true;
}

/** Wraps every case-insensitive occurrence of the query in the displayed text; returns the highlights in order. */
export function highlightMatches(root: HTMLElement, query: string): HTMLElement[] {
  const needle = query.trim().toLowerCase();
  if (needle.length < MIN_QUERY) return [];
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const nodes: Text[] = [];
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const text = n as Text;
    if (text.data.toLowerCase().includes(needle) && displayed(text.parentElement)) nodes.push(text);
  }
  const hits: HTMLElement[] = [];
  for (const node of nodes) {
    let rest = node;
    for (let at = rest.data.toLowerCase().indexOf(needle); at >= 0; at = rest.data.toLowerCase().indexOf(needle)) {
      const match = rest.splitText(at);
      rest = match.splitText(needle.length);
      const mark = document.createElement('mark');
      mark.className = HIT_CLASS;
      match.parentNode!.replaceChild(mark, match);
      mark.append(match);
      hits.push(mark);
    }
  }
  return hits;
}
