import { Fragment, memo, useDeferredValue, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore, type MouseEvent, type RefObject } from 'react';
import type { FrameStore, Generation } from '../../store/frame-store';
import { useFrameSelect } from '../../store/use-frame';
import { ErrorBanner } from '../../ui/ErrorBanner';
import { usePacedValue, useStableCallback } from '../../ui/fewer-renders';
import { OWN_INPUT_WORK, runWithThisInput } from '../../common/with-input';
import { newId } from '../../common/ids';
import { typedDrafts } from '../../storage';
import type { Conversation } from '../../storage/records';
import type { PendingAttachments as Pending } from './composer-state';
import { addFiles } from '../attachments/add-files';
import { DropOverlay } from '../attachments/DropOverlay';
import { pastedFiles, useWindowFileDrop } from '../attachments/file-drop';
import DictationButton from '../DictationButton';
import type { ChatRoad } from '../generation/chat-road';
import { windowChatOf } from '../generation/window-road';
import { NO_ROUTE } from '../generation/send-route';
import ShortcutsPopover from '../ShortcutsPopover';
import { useCaptureShortcut } from '../capture-shortcut';
import { ScreenStrip, ScreenToolButton } from '../screens/ScreenTool';
import { ContextMeter, WritingChips } from './ChatStatusRows';
import { composerSlots, type ComposerSlotContext, type ComposerSlotPlace, type ComposerSlots } from './composer-slots';
import { composerPlaceholder, draftKey, insertAtCaret } from './composer-rules';
import { composerStateOf, readDraftText, removeDraftKey, writeDraftText } from './composer-state';
import { DraftOffer } from './DraftOffer';
import { useComposerFocus } from './composer-focus';
import { RECOVERY_FAILED_TEXT, activeKey, noneDraftKey, writeRecovery } from './quick-recovery';
import { HeldSendBars } from './HeldSendBars';
import { PendingAttachments } from './PendingAttachments';
import { RecoveryBanner } from './RecoveryBanner';
import { CacheBars, StatsBar } from './StatsBar';
import { CodexProposals } from '../artifacts/CodexProposals';
import { ThinkingControl } from './ThinkingControl';
import '../attachments/attachments.css';
import './composer.css';

const DRAFT_SAVE_MS = 300;
/** How often the draft's share of the next send is worked out again while typing. */
const DRAFT_ESTIMATE_MS = 250;

const isTouch = () => typeof window !== 'undefined' && ('ontouchstart' in window || navigator.maxTouchPoints > 0);

/** The layout where the message box takes its own row and the on-screen keyboard matters. */
const NARROW = '(max-width: 800px)';
const isNarrow = () => typeof window !== 'undefined' && window.matchMedia?.(NARROW).matches === true;

const Slots = memo(function Slots({ slots, place, ctx }: { slots: ComposerSlots; place: ComposerSlotPlace; ctx: ComposerSlotContext }) {
  return (
    <>
      {[...(slots[place] ?? [])].map(([name, slot]) => (
        <Fragment key={name}>{slot(ctx)}</Fragment>
      ))}
    </>
  );
});

type Head = NonNullable<Generation['head']> | null;
const NO_HEADS: readonly Head[] = [];
const headsStreaming = (list: readonly Generation[] | undefined) => (list ?? []).filter((g) => g.status === 'streaming').map((g) => g.head ?? null);
const sameHeads = (a: readonly Head[], b: readonly Head[]) => a.length === b.length && a.every((h, i) => h === b[i]);

export function Composer({ store, chat, road, slots = composerSlots }: { store: FrameStore; chat: Conversation | undefined; road: ChatRoad; slots?: ComposerSlots }) {
  const appLoaded = useFrameSelect(store, (s) => s.appLoaded);
  const composer = composerStateOf(store);
  const pending = useSyncExternalStore(composer.subscribe, composer.current);
  const held = useSyncExternalStore(road.held.subscribe, road.held.current);
  const [text, setText] = useState(() => readDraftText(draftKey(chat)));
  const [focused, setFocused] = useState(false);
  const stack = useRef<HTMLDivElement>(null);
  const box = useRef<HTMLTextAreaElement>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const shown = useRef(chat);
  shown.current = chat;
  const textRef = useRef(text);
  textRef.current = text;
  // What the box shows of its chat's replies in flight; a streamed delta leaves both unchanged.
  const replies = useFrameSelect(store, (s) => (chat ? s.generations[chat.id]?.length ?? 0 : 0));
  const streamingHeads = useFrameSelect(store, (s) => (chat ? headsStreaming(s.generations[chat.id]) : NO_HEADS), sameHeads);
  const preparing = pending.preparing;
  const route = windowChatOf(store)?.route ?? NO_ROUTE;
  const routeBusy = useSyncExternalStore(route.subscribe, route.busy);
  const canSend = (chat?.mode === 'dual' || replies === 0) && !held && !preparing && !routeBusy;

  const attach = (files: File[]) =>
    void addFiles(files, {
      pendingImages: () => composer.current().images,
      addImages: composer.addImages,
      addDocs: composer.addDocs,
      setPreparing: composer.setPreparing,
      report: (t) => store.showError(t),
    });
  const dragging = useWindowFileDrop(attach);

  /** The recovery record of a quick chat with an answer; a failure is shown, since this is the draft's only copy. */
  const saveRecovery = (value: string) => {
    const { images, docs } = composer.current();
    const failed = () => store.showError(RECOVERY_FAILED_TEXT);
    try {
      writeRecovery(typedDrafts(), shown.current, { text: value, images: [...images], docs: [...docs] }, { id: newId(), at: Date.now() }).catch(failed);
    } catch {
      failed();
    }
  };
  const saveDraft = (value: string) => {
    saveRecovery(value);
    // A numbered chat keeps its draft; the key of no chat is only ever cleared; a quick chat has none.
    writeDraftText(shown.current ? draftKey(shown.current) : noneDraftKey, shown.current ? value : '');
  };

  const left = useRef(chat);
  useEffect(() => {
    clearTimeout(timer.current);
    const was = left.current;
    left.current = chat;
    if (was?.id !== chat?.id) {
      writeDraftText(draftKey(was), textRef.current);
      removeDraftKey(activeKey);
    }
    setText(readDraftText(draftKey(chat)));
  }, [chat?.id]);

  useEffect(() => {
    const hidden = () => saveRecovery(textRef.current);
    window.addEventListener('pagehide', hidden);
    return () => window.removeEventListener('pagehide', hidden);
  }, []);

  useEffect(() => {
    if (appLoaded) composer.readStartupOffer();
  }, [appLoaded]);

  useEffect(() => {
    composer.showBox({
      chatId: chat?.id,
      text: () => textRef.current,
      setText(value: string) {
        clearTimeout(timer.current);
        setText(value);
        writeDraftText(draftKey(shown.current), value);
      },
      send(value: string) {
        setText(value);
        textRef.current = value;
        stableSend(value);
      },
    });
    return () => composer.showBox(undefined);
  }, [chat?.id]);

  const placeholder = composerPlaceholder(chat, streamingHeads, isTouch(), !!preparing);

  /** The box as tall as its text (the style sheet caps it); the growth is published for the centred empty layout. */
  const growth = useRef('');
  const resize = () => {
    const el = box.current;
    if (!el) return;
    const before = el.offsetHeight;
    el.style.height = 'auto';
    el.style.height = `${el.scrollHeight + el.offsetHeight - el.clientHeight}px`;
    const grew = `${el.offsetHeight - before}px`;
    // A custom property set on the stack restyles all of it, so only a new value is set.
    if (grew !== growth.current) stack.current?.style.setProperty('--empty-composer-growth', (growth.current = grew));
  };
  const sized = useRef({ text, placeholder });
  useLayoutEffect(() => {
    const was = sized.current;
    sized.current = { text, placeholder };
    // Typing on at the end only ever grows the box: measuring it once says whether it must (a full resize lays it out twice).
    const appended = placeholder === was.placeholder && was.text !== '' && text.startsWith(was.text);
    const el = box.current;
    if (appended && el && el.scrollHeight <= el.clientHeight) return;
    resize();
  }, [text, placeholder]);

  // The box's width changes with the window, the side panels and the controls beside it; its height follows.
  useEffect(() => {
    const el = box.current;
    if (!el) return;
    let width = el.offsetWidth;
    const observer = new ResizeObserver(() => {
      if (el.offsetWidth === width) return;
      width = el.offsetWidth;
      resize();
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  useComposerFocus(store, box);

  // The top bar keeps only the model picker and the menu button while the box has the focus on a narrow window.
  useEffect(() => {
    document.documentElement.classList.toggle('composer-focused', focused);
    return () => document.documentElement.classList.remove('composer-focused');
  }, [focused]);

  /** On a narrow window a button pressed while typing leaves the focus, and the on-screen keyboard, in the box. */
  const keepFocus = (e: MouseEvent) => {
    const target = e.target as HTMLElement;
    if (isNarrow() && document.activeElement === box.current && target.closest('button') && !target.closest('.composer-tools')) e.preventDefault();
  };

  const input = (value: string) => {
    setText(value);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => saveDraft(value), DRAFT_SAVE_MS);
  };

  const send = (value = textRef.current) => {
    const { images, docs, preparing: busy } = composer.current();
    if (road.held.current() || busy) return;
    const result = road.sendFromComposer({ text: value, images, docs });
    if (!result.accepted && result.held !== 'images') return;
    clearTimeout(timer.current);
    composer.reset(shown.current?.id, value);
  };
  const stableSend = useStableCallback(send);

  const dictated = useStableCallback((words: string) => {
    const el = box.current;
    const now = textRef.current;
    const next = insertAtCaret(now, el?.selectionStart ?? now.length, words);
    input(next.value);
    requestAnimationFrame(() => {
      el?.focus();
      el?.setSelectionRange(next.caret, next.caret);
    });
  });
  const stableAttach = useStableCallback(attach);
  const compact = useStableCallback((id: string | undefined) => id && void windowChatOf(store)?.compaction.compactChat(id));

  const empty = !chat?.messages.some((m) => !m.deleted);
  const busy = !!preparing;
  const slotCtx = useMemo<ComposerSlotContext>(() => ({ store, chat, road, preparing: busy }), [store, chat, road, busy]);
  // The rows above only estimate from the draft: a keystroke re-renders the box, not them.
  const draft = usePacedValue(text, DRAFT_ESTIMATE_MS);

  return (
    <div ref={stack} className={['composer-stack', focused ? 'box-focused' : '', empty ? 'empty' : ''].filter(Boolean).join(' ')}>
      <DropOverlay active={dragging} />
      <ComposerRows store={store} chat={chat} road={road} pending={pending} slots={slots} ctx={slotCtx} draft={draft} onCompact={compact} />
      <div className="composer" onMouseDown={keepFocus}>
        <ComposerTools store={store} box={box} busy={busy} onFiles={stableAttach} onDictated={dictated} />
        <textarea
          ref={box}
          className="composer-box"
          rows={1}
          value={text}
          aria-label="Message"
          disabled={busy}
          placeholder={placeholder}
          onFocus={() => setFocused(true)}
          onBlur={() => setFocused(false)}
          {...OWN_INPUT_WORK}
          onChange={(e) => {
            // A streamed piece waiting for this key is drawn in the keystroke's own render.
            runWithThisInput();
            input(e.target.value);
          }}
          onPaste={(e) => {
            const files = pastedFiles(e);
            if (!files.length) return;
            e.preventDefault();
            attach(files);
          }}
          onKeyDown={(e) => {
            if (e.key !== 'Enter' || e.shiftKey || e.nativeEvent.isComposing || isTouch()) return;
            e.preventDefault();
            send();
          }}
        />
        <ComposerActions store={store} chat={chat} road={road} slots={slots} ctx={slotCtx} replies={replies} canSend={canSend} onSend={stableSend} />
      </div>
    </div>
  );
}

interface RowsProps {
  store: FrameStore;
  chat: Conversation | undefined;
  road: ChatRoad;
  pending: Pending;
  slots: ComposerSlots;
  ctx: ComposerSlotContext;
  draft: string;
  onCompact: (chatId: string | undefined) => void;
}

/** The bars and status rows above the message row. */
const ComposerRows = memo(function ComposerRows({ store, chat, road, pending, slots, ctx, draft, onCompact }: RowsProps) {
  const composer = composerStateOf(store);
  // The next send's estimate walks the whole chat once it changes (a reply lands in a long chat):
  // it is worked out in a render of its own after the one that shows the change.
  const estimated = useDeferredValue(chat);
  return (
    <>
      <ErrorBanner store={store} inStack />
      <PendingAttachments pending={pending} onRemoveImage={composer.removeImage} onRemoveDoc={composer.removeDoc} />
      <HeldSendBars held={road.held} onCompact={onCompact} />
      <Slots slots={slots} place="bars" ctx={ctx} />
      {!chat && pending.offer && <DraftOffer store={store} offer={pending.offer} composer={composer} />}
      {/* The writing chips share the statistics' line, so a reply's start adds no row. */}
      <div className="stats-row">
        <StatsBar store={store} chat={estimated} draft={draft} />
        {chat && <WritingChips store={store} chat={chat} />}
      </div>
      <CodexProposals chat={chat} codex={windowChatOf(store)?.codex} />
      <RecoveryBanner offers={road.recovery} />
      {estimated && <ContextMeter store={store} chat={estimated} draft={draft} />}
      <CacheBars store={store} chat={chat} />
      <Slots slots={slots} place="lines" ctx={ctx} />
      <ScreenStrip store={store} chat={chat} busy={ctx.preparing} />
    </>
  );
});

interface ToolsProps {
  store: FrameStore;
  box: RefObject<HTMLTextAreaElement | null>;
  busy: boolean;
  onFiles: (files: File[]) => void;
  onDictated: (words: string) => void;
}

/** What sits before the message box: attaching, screens, the shortcuts and dictation. */
const ComposerTools = memo(function ComposerTools({ store, box, busy, onFiles, onDictated }: ToolsProps) {
  const settings = useFrameSelect(store, (s) => s.settings);
  const [shortcutsOpen, setShortcutsOpen] = useState(false);
  const capture = useCaptureShortcut(store);
  const picker = useRef<HTMLInputElement>(null);
  return (
    <>
      <button type="button" className="composer-btn composer-tools" title="Show tools and dismiss keyboard" onClick={() => box.current?.blur()}>
        Tools
      </button>
      <button type="button" className="composer-btn icon composer-attach" title="Attach images (or drop / paste them)" aria-label="Attach images" disabled={busy} onClick={() => picker.current?.click()}>
        📎
      </button>
      <input
        ref={picker}
        type="file"
        accept="image/*"
        multiple
        hidden
        onChange={(e) => {
          const files = [...(e.target.files ?? [])];
          e.target.value = '';
          if (files.length) onFiles(files);
        }}
      />
      <ScreenToolButton store={store} busy={busy} />
      {shortcutsOpen && (
        <ShortcutsPopover
          {...capture}
          holdKey={settings.dictateHoldKey}
          toggleKey={settings.dictateHotkey}
          onChangeHold={(v) => void store.updateSettings((s) => ({ ...s, dictateHoldKey: v }))}
          onChangeToggle={(v) => void store.updateSettings((s) => ({ ...s, dictateHotkey: v }))}
          onClose={() => setShortcutsOpen(false)}
        />
      )}
      <DictationButton
        settings={settings}
        disabled={busy}
        hotkey={settings.dictateHotkey}
        holdKey={settings.dictateHoldKey}
        onEditShortcuts={() => setShortcutsOpen((v) => !v)}
        onText={onDictated}
      />
    </>
  );
});

interface ActionsProps {
  store: FrameStore;
  chat: Conversation | undefined;
  road: ChatRoad;
  slots: ComposerSlots;
  ctx: ComposerSlotContext;
  replies: number;
  canSend: boolean;
  onSend: () => void;
}

/** What follows the message box: a reply's stops, the modes, the features' controls and Send. */
const ComposerActions = memo(function ComposerActions({ store, chat, road, slots, ctx, replies, canSend, onSend }: ActionsProps) {
  const showContinue = useFrameSelect(store, (s) => s.settings.showContinueButton);
  const stopping = !!chat && replies > 0;
  const single = chat?.mode !== 'dual';
  return (
    <>
      <Slots slots={slots} place="status" ctx={ctx} />
      <div className="mode-group">
        <ThinkingControl store={store} chat={chat} />
        <Slots slots={slots} place="modes" ctx={ctx} />
      </div>
      <Slots slots={slots} place="controls" ctx={ctx} />
      {/* A single chat's stops take the place of Continue and Send, which wait while it writes: the row keeps its width. */}
      {!(stopping && single) && (
        <>
          {showContinue && (
            <button type="button" className="composer-btn" title="Continue — write the next part of the story without typing a prompt" disabled={!canSend || !chat?.messages.length} onClick={() => chat && road.continueStory(chat.id)}>
              Continue ▸
            </button>
          )}
          <button type="button" className="composer-btn send" disabled={!canSend} onClick={() => onSend()}>
            Send
          </button>
        </>
      )}
      {stopping && chat && (
        <>
          <button type="button" className="composer-btn" aria-label="Answer now" title="Stop thinking and write the answer now from the reasoning so far (or post the partial answer if it's already writing)" onClick={() => { road.answerNow(chat.id); store.focusComposer(); }}>
            ⏭<span className="control-word"> Answer now</span>
          </button>
          <button type="button" className="composer-btn stop" aria-label="Stop" title="Stop" onClick={() => { road.stopChat(chat.id); store.focusComposer(); }}>
            ■<span className="control-word"> Stop</span>
          </button>
        </>
      )}
    </>
  );
});
