import { memo, useSyncExternalStore, type ComponentProps } from 'react';
import ReactMarkdown, { defaultUrlTransform } from 'react-markdown';
import remarkGfm from 'remark-gfm';
import rehypeSlug from 'rehype-slug';
import './markdown.css';

// One switch for the whole document: show Markdown as its literal source.
let rawTextMode = false;
const rawModeListeners = new Set<() => void>();

export const isRawTextMode = () => rawTextMode;

export function setRawTextMode(on: boolean): void {
  if (on === rawTextMode) return;
  rawTextMode = on;
  rawModeListeners.forEach((l) => l());
}

function subscribeRawMode(listener: () => void) {
  rawModeListeners.add(listener);
  return () => rawModeListeners.delete(listener);
}

const SAFE_SCHEMES = /^(https?|mailto|tel):/i;

/** Links and images keep only web, mail and phone schemes (and in-page or relative addresses). */
export function safeUrl(url: string): string {
  const allowed = defaultUrlTransform(url);
  if (!allowed) return '';
  const scheme = /^([a-z][a-z0-9+.-]*):/i.exec(allowed);
  return !scheme || SAFE_SCHEMES.test(allowed) ? allowed : '';
}

export const markdownPlugins = { remarkPlugins: [remarkGfm], rehypePlugins: [rehypeSlug] };

const components: ComponentProps<typeof ReactMarkdown>['components'] = {
  table: ({ node: _node, ...props }) => (
    <div className="md-table-wrap">
      <table {...props} />
    </div>
  ),
};

/** The Markdown renderer with the program's extensions; raw HTML is shown as text, never rendered. */
export function MarkdownRenderer({ text }: { text: string }) {
  return (
    <ReactMarkdown {...markdownPlugins} components={components} urlTransform={safeUrl}>
      {text}
    </ReactMarkdown>
  );
}

function MdView({ text }: { text: string }) {
  const raw = useSyncExternalStore(subscribeRawMode, isRawTextMode);
  if (raw) return <pre className="raw-text">{text}</pre>;
  return (
    <div className="md">
      <MarkdownRenderer text={text} />
    </div>
  );
}

export const Md = memo(MdView, (a, b) => a.text === b.text);
