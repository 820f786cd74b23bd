// Helpers that touch the page: downloads, exports, headings and the device
// identifier. Copying is the platform's (platform/clipboard.ts).
import { downloadFileName } from '../common/format';

export function downloadBlob(blob: Blob, name: string): void {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

export function downloadMarkdown(title: string, text: string): void {
  downloadBlob(new Blob([text], { type: 'text/markdown;charset=utf-8' }), downloadFileName(title, 'md'));
}

const escapeHtml = (s: string) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

const READING_STYLE = `
:root{color-scheme:light}
body{background:#faf9f7;color:#23201c;font:16px/1.7 system-ui,-apple-system,'Segoe UI',sans-serif;margin:0}
main{max-width:820px;margin:3rem auto;padding:0 1.5rem}
h1,h2,h3,h4{font-family:Georgia,serif}
h1{border-bottom:1px solid #ddd6c8;padding-bottom:.3em}
p,li{font-family:Georgia,serif}
a{color:#9a5b2e}
blockquote{border-left:3px solid #c9a06a;background:#f3eee2;margin:1em 0;padding:.5em 1em}
code{background:#efeae0;padding:.1em .3em;border-radius:4px}
pre{background:#2b2620;color:#f3ede0;border-radius:8px;padding:1em;overflow:auto}
pre code{background:none;padding:0}
table{width:100%;border-collapse:collapse}
th,td{border:1px solid #ddd6c8;padding:.4em .6em}
th{background:#f0ebe0}
img{max-width:100%}`;

export function chatHtmlPage(bodyHtml: string, pageTitle: string): string {
  return `<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>${escapeHtml(pageTitle)}</title>
<style>${READING_STYLE}</style>
</head>
<body><main>${bodyHtml}</main></body>
</html>
`;
}

export function exportChatHtml(title: string, bodyHtml: string, pageTitle: string): void {
  downloadBlob(
    new Blob([chatHtmlPage(bodyHtml, pageTitle)], { type: 'text/html;charset=utf-8' }),
    downloadFileName(title, 'html'),
  );
}

export interface HeadingEntry {
  level: number;
  slug: string;
  text: string;
}

export function queryHeadings(container: ParentNode, depth = 3): HeadingEntry[] {
  const selector = Array.from({ length: depth }, (_, i) => `h${i + 1}[id]`).join(',');
  return Array.from(container.querySelectorAll<HTMLElement>(selector))
    .map((h) => ({ level: Number(h.tagName.slice(1)), slug: h.id, text: (h.textContent ?? '').trim() }))
    .filter((h) => h.text !== '');
}

const DEVICE_KEY = 'pellin3.deviceId';
let cachedDeviceId: string | undefined;

function freshDeviceId(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  const random = Array.from({ length: 8 }, () => Math.floor(Math.random() * 36).toString(36)).join('');
  return `d${Date.now().toString(36)}${random}`;
}

export function deviceId(): string {
  if (cachedDeviceId) return cachedDeviceId;
  let id: string | null = null;
  try {
    id = localStorage.getItem(DEVICE_KEY);
  } catch {
    id = null;
  }
  if (!id) {
    id = freshDeviceId();
    try {
      localStorage.setItem(DEVICE_KEY, id);
    } catch {
      // without storage a new identifier is used per load
    }
  }
  cachedDeviceId = id;
  return id;
}
