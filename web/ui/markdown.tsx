import { memo, useState, useSyncExternalStore, type ComponentProps } from 'react';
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

export const useRawTextMode = () => useSyncExternalStore(subscribeRawMode, isRawTextMode);

const SAFE_SCHEMES = /^(https?|mailto|tel):/i;

/** Links and images keep only web, mail and phone schemes (and in-page or relative addresses). */
export function safeUrl(url: string): string {
  const allowed = defaultUrlTransform(url);
  if (!allowed) return '';
  const scheme = /^([a-z][a-z0-9+.-]*):/i.exec(allowed);
  return !scheme || SAFE_SCHEMES.test(allowed) ? allowed : '';
}

export const markdownPlugins = { remarkPlugins: [remarkGfm], rehypePlugins: [rehypeSlug] };

/**
 * The host of an image address that leads to another web origin (a full or a
 * protocol-relative "//host/x.png" address alike), or null for inline and
 * same-origin images.
 */
export function remoteImageHost(src: string): string | null {
  try {
    const url = new URL(src, window.location.href);
    return /^https?:$/.test(url.protocol) && url.origin !== window.location.origin ? url.host : null;
  } catch {
    return null;
  }
}

/**
 * An image a model asked for. A remote one is a placeholder until clicked: a
 * loaded image could carry text out in its address, and the host would learn
 * who reads it. Once asked for, it loads without a referrer.
 */
export function ModelImage({ src, alt, title, className }: { src: string; alt?: string; title?: string; className?: string }) {
  const host = remoteImageHost(src);
  const [shown, setShown] = useState(false);
  if (!host || shown) return <img className={className} src={src} alt={alt ?? ''} title={title} referrerPolicy="no-referrer" />;
  return (
    <button type="button" className="md-image-placeholder" title={`Load the image from ${host}`} onClick={() => setShown(true)}>
      🖼 {alt ? `${alt} — ` : ''}click to load the image from {host}
    </button>
  );
}

const components: ComponentProps<typeof ReactMarkdown>['components'] = {
  table: ({ node: _node, ...props }) => (
    <div className="md-table-wrap">
      <table {...props} />
    </div>
  ),
  img: ({ node: _node, src, alt, title, ...props }) =>
    typeof src === 'string' ? <ModelImage src={src} alt={alt} title={title} /> : <img src={src} alt={alt ?? ''} title={title} {...props} />,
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
  const raw = useRawTextMode();
  if (raw) return <pre className="raw-text">{text}</pre>;
  return (
    <div className="md">
      <MarkdownRenderer text={text} />
    </div>
  );
}

export const Md = memo(MdView, (a, b) => a.text === b.text);
