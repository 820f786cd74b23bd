import { memo, useState, useSyncExternalStore, type ComponentProps, type ReactElement } from 'react';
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

type HastNode = { type: string; tagName?: string; value?: string; children?: HastNode[] };

const HEADING = /^h[1-6]$/;
const hastText = (n: HastNode): string => (n.children ? n.children.map(hastText).join('') : (n.value ?? ''));

/**
 * Heading ids of one block as the whole document would give them: the texts
 * of the headings before the block go in front of it while ids are handed
 * out (so a repeated title still gets its "-1"), and come out again after;
 * the block's own heading texts are collected for the blocks after it.
 */
function blockHeadingPlugins(prior: readonly string[], found: string[]) {
  const seeded = new Set<HastNode>();
  const seed = () => (tree: HastNode) => {
    const heads = prior.map((value): HastNode => ({ type: 'element', tagName: 'h1', properties: {}, children: [{ type: 'text', value }] } as HastNode));
    heads.forEach((h) => seeded.add(h));
    tree.children = [...heads, ...(tree.children ?? [])];
  };
  const unseed = () => (tree: HastNode) => {
    tree.children = (tree.children ?? []).filter((n) => !seeded.has(n));
    const visit = (n: HastNode) => {
      if (n.type === 'element' && HEADING.test(n.tagName ?? '')) found.push(hastText(n));
      n.children?.forEach(visit);
    };
    visit(tree);
  };
  return [seed, rehypeSlug, unseed];
}

interface RenderedBlock {
  headings: readonly string[];
  /** By the headings before the block; a block without headings has one entry, whatever came before. */
  nodes: Map<string, ReactElement>;
}

// Finished blocks of streamed and stored replies render once: a reply that
// finishes streaming, or is shown again, finds its blocks here.
const blockCache = new Map<string, RenderedBlock>();
const BLOCK_CACHE_MAX = 4000;

/**
 * One top-level block of a longer Markdown text, rendered as part of that
 * text, given the heading texts of the blocks before it; answers its own
 * heading texts too. The same block after the same headings is the same node.
 */
export function markdownBlock(text: string, prior: readonly string[]): { node: ReactElement; headings: readonly string[] } {
  let entry = blockCache.get(text);
  const seedKey = (e: RenderedBlock | undefined) => (e && !e.headings.length ? '' : prior.join('\n'));
  let node = entry?.nodes.get(seedKey(entry));
  if (!entry || !node) {
    const found: string[] = [];
    node = ReactMarkdown({ ...markdownPlugins, rehypePlugins: blockHeadingPlugins(prior, found), components, urlTransform: safeUrl, children: text });
    entry ??= { headings: found, nodes: new Map() };
    // Keep the few latest contexts of a block that has headings.
    if (entry.nodes.size >= 4) entry.nodes.delete(entry.nodes.keys().next().value as string);
    entry.nodes.set(seedKey(entry), node);
  }
  blockCache.delete(text);
  blockCache.set(text, entry);
  if (blockCache.size > BLOCK_CACHE_MAX) blockCache.delete(blockCache.keys().next().value as string);
  return { node, headings: entry.headings };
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
