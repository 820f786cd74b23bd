import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { createPortal } from 'react-dom';
import { Md } from '../ui/markdown';
import { shownMarkdown } from '../ui/shown-markdown';
import { copyText } from '../platform/clipboard';
import {
  READER_THEMES,
  SEARCH_DELAY_MS,
  MIN_QUERY,
  clearHighlights,
  downloadText,
  highlightMatches,
  readerFileName,
  standaloneHtml,
  stepTextSize,
} from '../ui/reader-rules';
import { readingMinutes } from '../common/text-measure';
import './reader.css';

export interface ReaderProps {
  markdown: string;
  title?: string;
  sourceName?: string;
  position?: string;
  onClose(): void;
  onPrevious?: () => void;
  onNext?: () => void;
}

interface OutlineEntry {
  level: number;
  slug: string;
  text: string;
}

const copy = (text: string) => void copyText(text);

function readOutline(article: HTMLElement): OutlineEntry[] {
  return [...article.querySelectorAll<HTMLElement>('h1[id], h2[id], h3[id]')]
    .map((h) => ({ level: Number(h.tagName[1]), slug: h.id, text: h.textContent?.trim() ?? '' }))
    .filter((e) => e.text !== '');
}

/** Search over the rendered article: highlights, the current match, and moving between matches. */
function useArticleSearch(article: React.RefObject<HTMLElement | null>, pane: React.RefObject<HTMLElement | null>, markdown: string) {
  const [query, setQuery] = useState('');
  const [effective, setEffective] = useState('');
  const [hits, setHits] = useState<HTMLElement[]>([]);
  const [current, setCurrent] = useState(-1);

  useEffect(() => {
    const timer = setTimeout(() => setEffective(query), SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [query]);

  // Highlights change the article's DOM under React: they go before the
  // Markdown is re-rendered and come back after, for the same query.
  useLayoutEffect(() => {
    const root = article.current;
    if (!root) return;
    const found = highlightMatches(root, effective);
    setHits(found);
    setCurrent(found.length > 0 ? 0 : -1);
    return () => clearHighlights(root);
  }, [effective, markdown, article]);

  useEffect(() => {
    hits.forEach((h, i) => h.classList.toggle('current', i === current));
    const hit = hits[current];
    if (hit && pane.current) hit.scrollIntoView?.({ block: 'center', behavior: 'smooth' });
  }, [hits, current, pane]);

  const step = (by: number) => {
    if (hits.length === 0) return;
    setCurrent((c) => (c + by + hits.length) % hits.length);
  };
  return { query, setQuery, counting: effective.trim().length >= MIN_QUERY, count: hits.length, current, step };
}

/** Arrow keys in a field move its caret, not the reader. */
function typingIn(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  return !!el && (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.isContentEditable);
}

export function ReaderOverlay({ markdown, title, sourceName, position, onClose, onPrevious, onNext }: ReaderProps) {
  const article = useRef<HTMLElement>(null);
  const pane = useRef<HTMLDivElement>(null);
  const searchBox = useRef<HTMLInputElement>(null);
  const [theme, setTheme] = useState(0);
  const [size, setSize] = useState(1);
  const [outlineShown, setOutlineShown] = useState(true);
  const [outline, setOutline] = useState<OutlineEntry[]>([]);
  const [active, setActive] = useState<string | undefined>();
  const [progress, setProgress] = useState(0);
  const [showTop, setShowTop] = useState(false);
  const search = useArticleSearch(article, pane, markdown);
  const shownTitle = title || 'Document';

  useEffect(() => {
    document.body.classList.add('reader-open');
    return () => document.body.classList.remove('reader-open');
  }, []);

  useEffect(() => {
    const frame = requestAnimationFrame(() => article.current && setOutline(readOutline(article.current)));
    return () => cancelAnimationFrame(frame);
  }, [markdown]);

  useEffect(() => {
    const root = pane.current;
    if (!root || outline.length === 0 || typeof IntersectionObserver !== 'function') return;
    const headings = outline.map((e) => document.getElementById(e.slug)).filter((h): h is HTMLElement => h !== null);
    const pick = () => {
      const top = root.getBoundingClientRect().top;
      const above = headings.filter((h) => h.getBoundingClientRect().top - top <= 80);
      setActive((above.at(-1) ?? headings[0])?.id);
    };
    const observer = new IntersectionObserver(pick, { root, rootMargin: '0px 0px -70% 0px', threshold: [0, 1] });
    headings.forEach((h) => observer.observe(h));
    return () => observer.disconnect();
  }, [outline]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        if (search.query !== '') search.setQuery('');
        else onClose();
      } else if ((e.key === 'ArrowLeft' || e.key === 'ArrowRight') && !typingIn(e.target)) {
        const step = e.key === 'ArrowLeft' ? onPrevious : onNext;
        if (step) {
          e.preventDefault();
          step();
        }
      } else if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 'f') {
        e.preventDefault();
        searchBox.current?.focus();
        searchBox.current?.select();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [search, onClose, onPrevious, onNext]);

  const onScroll = () => {
    const el = pane.current;
    if (!el) return;
    const room = el.scrollHeight - el.clientHeight;
    setProgress(room > 0 ? Math.min(100, (el.scrollTop / room) * 100) : 0);
    setShowTop(el.scrollTop > 600);
  };

  const onSearchKey = (e: ReactKeyboardEvent<HTMLInputElement>) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    search.step(e.shiftKey ? -1 : 1);
  };

  const renderedHtml = () => {
    const root = article.current;
    if (!root) return '';
    const copyOf = root.cloneNode(true) as HTMLElement;
    clearHighlights(copyOf);
    return copyOf.innerHTML;
  };

  const current = READER_THEMES[theme];
  const subLine = `${sourceName ? `${sourceName} · ` : ''}${readingMinutes(markdown)} min read`;

  return createPortal(
    <div className="reader-root">
      <div className="reader-backdrop" onClick={onClose}>
        <div className={`reader-page reader-${current.key}`} onClick={(e) => e.stopPropagation()} role="dialog" aria-label={shownTitle}>
          <div className="reader-progress" style={{ width: `${progress}%` }} />
          <div className="reader-toolbar">
            <button type="button" title={outlineShown ? 'Hide outline' : 'Show outline'} onClick={() => setOutlineShown((s) => !s)}>
              <span aria-hidden="true">☰</span>
            </button>
            {(onPrevious || onNext) && (
              <>
                <button type="button" title="Previous document" disabled={!onPrevious} onClick={onPrevious}>
                  <span aria-hidden="true">‹</span>
                </button>
                <span className="reader-position">{position}</span>
                <button type="button" title="Next document" disabled={!onNext} onClick={onNext}>
                  <span aria-hidden="true">›</span>
                </button>
              </>
            )}
            <div className="reader-heading">
              <div className="reader-title">{shownTitle}</div>
              <div className="reader-sub">{subLine}</div>
            </div>
            <input
              ref={searchBox}
              className="reader-search"
              type="search"
              placeholder="Search… (Ctrl+F)"
              value={search.query}
              onChange={(e) => search.setQuery(e.target.value)}
              onKeyDown={onSearchKey}
            />
            {search.counting && <span className="reader-count">{search.count > 0 ? `${search.current + 1}/${search.count}` : '0'}</span>}
            <button type="button" title="Previous match (Shift+Enter)" onClick={() => search.step(-1)}>
              <span aria-hidden="true">↑</span>
            </button>
            <button type="button" title="Next match (Enter)" onClick={() => search.step(1)}>
              <span aria-hidden="true">↓</span>
            </button>
            <button type="button" title="Smaller text" onClick={() => setSize((s) => stepTextSize(s, -0.1))}>
              A−
            </button>
            <button type="button" title="Larger text" onClick={() => setSize((s) => stepTextSize(s, 0.1))}>
              A+
            </button>
            <button type="button" title={`Theme: ${current.label} — click to cycle`} onClick={() => setTheme((t) => (t + 1) % READER_THEMES.length)}>
              {current.label.split(' ')[0]}
            </button>
            <button type="button" title="Copy Markdown" onClick={() => copy(markdown)}>
              ⧉md
            </button>
            <button type="button" title="Copy plain text" onClick={() => copy(article.current?.innerText ?? '')}>
              ⧉txt
            </button>
            <button type="button" title="Download .md" onClick={() => downloadText(readerFileName(title, 'md'), markdown, 'text/markdown;charset=utf-8')}>
              ⤓md
            </button>
            <button
              type="button"
              title="Download .html"
              onClick={() => downloadText(readerFileName(title, 'html'), standaloneHtml(shownTitle, renderedHtml()), 'text/html;charset=utf-8')}
            >
              ⤓html
            </button>
            <button type="button" title="Print / Save as PDF" onClick={() => window.print()}>
              <span aria-hidden="true">🖨</span>
            </button>
            <button type="button" title="Close (Esc)" onClick={onClose}>
              <span aria-hidden="true">✕</span>
            </button>
          </div>
          <div className="reader-columns">
            {outlineShown && (
              <nav className="reader-outline">
                {outline.length === 0 ? (
                  <p className="reader-no-headings">No headings</p>
                ) : (
                  outline.map((e) => (
                    <button
                      type="button"
                      key={e.slug}
                      className={`reader-outline-entry level-${e.level}${active === e.slug ? ' active' : ''}`}
                      onClick={() => document.getElementById(e.slug)?.scrollIntoView?.({ behavior: 'smooth' })}
                    >
                      {e.text}
                    </button>
                  ))
                )}
              </nav>
            )}
            <div className="reader-scroll" ref={pane} onScroll={onScroll}>
              <article className="reader-article" ref={article} style={{ fontSize: `${1.02 * size}rem` }} key={markdown}>
                <Md text={shownMarkdown(markdown)} />
              </article>
              {showTop && (
                <button type="button" className="reader-top" title="Back to top" onClick={() => pane.current?.scrollTo({ top: 0, behavior: 'smooth' })}>
                  ↑ Top
                </button>
              )}
            </div>
          </div>
        </div>
      </div>
    </div>,
    document.body,
  );
}
