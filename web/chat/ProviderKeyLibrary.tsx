// One provider's saved keys in the Settings dialog: add, rename, replace,
// budget, archived subkeys and deletion. Every change is handed to onChange.

import { useEffect, useRef, useState } from 'react';
import {
  addKey,
  confirmPlacement,
  deleteArchived,
  deleteCard,
  libraryCards,
  nameTaken,
  renameKey,
  replaceKey,
  restoreArchived,
  setBudget,
  type LibraryChange,
} from './key-library';
import { useLayerFocus } from '../ui/focus';
import { LiveKeyUsage, type StoredKeyReader } from './KeyUsage';
import { KEY_NAME_MAX, keyAllowanceRemaining, type SavedProviderKey } from '../providers/saved-keys';
import type { ProviderKeyField } from '../models/usable-model';

export interface ProviderKeyLibraryProps {
  provider: ProviderKeyField;
  providerName: string;
  value: string;
  tokens: SavedProviderKey[];
  onChange: (tokens: SavedProviderKey[], active: string | undefined, deletedId: string | undefined) => Promise<void>;
  readStoredKey?: StoredKeyReader;
}

type Editor =
  | { kind: 'add' }
  | { kind: 'edit'; card: SavedProviderKey }
  | { kind: 'replace'; card: SavedProviderKey }
  | { kind: 'budget'; card: SavedProviderKey };

interface Confirm {
  card: SavedProviderKey;
  archivedId?: string;
  at: { left: number; top: number };
}

const TITLES = { add: () => 'Add key', edit: () => 'Edit key details', replace: (n: string) => `Replace ${n}`, budget: (n: string) => `Manual budget - ${n}` };
const FOOTERS = { add: 'Usage is retrieved from your provider.', edit: 'Usage is retrieved from your provider.', replace: 'Previous key moves to Archived subkeys.', budget: 'Saving starts a new tracking baseline.' };

export default function ProviderKeyLibrary(p: ProviderKeyLibraryProps) {
  const cards = libraryCards(p.tokens, p.provider, p.value);
  const [editor, setEditor] = useState<Editor>();
  const [menuFor, setMenuFor] = useState<string>();
  const [archiveOpen, setArchiveOpen] = useState(false);
  const [confirm, setConfirm] = useState<Confirm>();
  const [saving, setSaving] = useState(false);
  const [failed, setFailed] = useState(false);

  const apply = async (change: LibraryChange | string | undefined): Promise<boolean> => {
    if (saving || change === undefined || typeof change === 'string') return false;
    setSaving(true);
    setFailed(false);
    try {
      await p.onChange(change.tokens, change.active, change.deletedId);
      return true;
    } catch {
      setFailed(true);
      return false;
    } finally {
      setSaving(false);
    }
  };

  const openConfirm = (card: SavedProviderKey, archivedId: string | undefined, menu: HTMLElement | null) => {
    const r = menu?.getBoundingClientRect() ?? { left: 0, width: 0, top: 0 };
    setConfirm({ card, archivedId, at: confirmPlacement(r, window.innerWidth) });
  };

  return (
    <div className="key-library" aria-disabled={saving}>
      <button type="button" disabled={saving} onClick={() => setEditor({ kind: 'add' })}>＋ Add key</button>
      {cards.length === 0 && <p>No saved keys. Add one to connect {p.providerName}.</p>}
      {cards.map((card) => {
        const active = card.key === p.value.trim();
        return (
          <div key={card.id} className={active ? 'kl-card kl-active' : 'kl-card'}>
            <div className="kl-card-head">
              <button type="button" title={`Use ${card.name}`} disabled={saving || active} onClick={() => void apply({ tokens: [...p.tokens], active: card.key })}>
                {card.name}
              </button>
              <span className="kl-status">{active ? 'Active' : 'Inactive'}</span>
              <CardMenu
                open={menuFor === card.id}
                onToggle={() => {
                  setMenuFor((m) => (m === card.id ? undefined : card.id));
                  setArchiveOpen(false);
                }}
              >
                {(menu) => (
                  <>
                    <button type="button" onClick={() => setEditor({ kind: 'edit', card })}>Edit details</button>
                    <button type="button" onClick={() => setEditor({ kind: 'budget', card })}>Manual budget</button>
                    <button type="button" onClick={() => setEditor({ kind: 'replace', card })}>Replace key</button>
                    <button type="button" aria-expanded={archiveOpen} onClick={() => setArchiveOpen((o) => !o)}>
                      Archived subkeys ({card.archived?.length ?? 0}) {archiveOpen ? '▴' : '▾'}
                    </button>
                    {archiveOpen && (
                      <div className="kl-archive">
                        {(card.archived ?? []).length === 0 && <p>No archived keys</p>}
                        {(card.archived ?? []).map((a, i) => (
                          <div key={a.id} className="kl-subkey">
                            <span>Subkey {i + 1}</span> <span>Saved {new Date(a.savedAt).toLocaleDateString()}</span>
                            <button type="button" disabled={saving} onClick={() => void apply(restoreArchived(p.tokens, p.provider, p.value, card, a.id, Date.now()))}>Restore</button>
                            <button type="button" disabled={saving} onClick={() => openConfirm(card, a.id, menu)}>Delete</button>
                          </div>
                        ))}
                      </div>
                    )}
                    <button type="button" onClick={() => openConfirm(card, undefined, menu)}>Delete key</button>
                    <button type="button" onClick={() => setMenuFor(undefined)}>Close</button>
                  </>
                )}
              </CardMenu>
            </div>
            <LiveKeyUsage provider={p.provider} apiKey={card.key} token={card} onManual={() => setEditor({ kind: 'budget', card })} readStoredKey={p.readStoredKey} />
          </div>
        );
      })}
      {editor && (
        <KeyEditor
          editor={editor}
          cards={cards}
          saving={saving}
          failed={failed}
          onCancel={() => {
            setEditor(undefined);
            setFailed(false);
          }}
          onSave={async (fields) => {
            const now = Date.now();
            const change =
              editor.kind === 'add' ? addKey(p.tokens, p.provider, p.value, fields.name, fields.key, now, crypto.randomUUID())
              : editor.kind === 'edit' ? renameKey(p.tokens, p.provider, p.value, editor.card, fields.name)
              : editor.kind === 'replace' ? replaceKey(p.tokens, p.provider, p.value, editor.card, fields.key, now)
              : setBudget(p.tokens, p.provider, p.value, editor.card, fields.max, fields.left, now);
            if (typeof change === 'string') return change;
            if (await apply(change)) setEditor(undefined);
            return undefined;
          }}
        />
      )}
      {confirm && (
        <DeleteConfirm
          confirm={confirm}
          onCancel={() => setConfirm(undefined)}
          onDelete={async () => {
            const change = confirm.archivedId
              ? deleteArchived(p.tokens, p.provider, p.value, confirm.card, confirm.archivedId)
              : deleteCard(p.tokens, p.provider, p.value, confirm.card);
            if (await apply(change)) {
              setConfirm(undefined);
              setMenuFor(undefined);
            }
          }}
        />
      )}
    </div>
  );
}

function CardMenu(p: { open: boolean; onToggle: () => void; children: (menu: HTMLElement | null) => React.ReactNode }) {
  const ref = useRef<HTMLButtonElement>(null);
  return (
    <span className="kl-menu">
      <button type="button" ref={ref} aria-label="Key menu" aria-expanded={p.open} onClick={p.onToggle}>⋯</button>
      {p.open && <div className="kl-menu-items" role="menu">{p.children(ref.current)}</div>}
    </span>
  );
}

interface EditorFields {
  name: string;
  key: string;
  max: string;
  left: string;
}

function KeyEditor(p: {
  editor: Editor;
  cards: SavedProviderKey[];
  saving: boolean;
  failed: boolean;
  onCancel: () => void;
  onSave: (f: EditorFields) => Promise<string | undefined>;
}) {
  const { editor } = p;
  const card = editor.kind === 'add' ? undefined : editor.card;
  const [fields, setFields] = useState<EditorFields>({
    name: card?.name ?? '',
    key: '',
    max: card?.budget !== undefined ? String(card.budget) : '',
    left: card && keyAllowanceRemaining(card) !== undefined ? String(keyAllowanceRemaining(card)) : '',
  });
  const [problem, setProblem] = useState<string>();
  const showsName = editor.kind === 'add' || editor.kind === 'edit';
  const showsKey = editor.kind === 'add' || editor.kind === 'replace';
  const duplicate = showsName && fields.name.trim() !== '' && nameTaken(p.cards, fields.name, card?.id);
  const incomplete = (showsName && !fields.name.trim()) || (showsKey && !fields.key.trim());
  const save = async () => {
    if (p.saving || duplicate || incomplete) return;
    setProblem(await p.onSave(fields));
  };
  const set = (k: keyof EditorFields) => (e: React.ChangeEvent<HTMLInputElement>) => setFields({ ...fields, [k]: e.target.value });
  return (
    <div className="kl-editor" role="dialog" aria-label={TITLES[editor.kind](card?.name ?? '')}>
      <strong>{TITLES[editor.kind](card?.name ?? '')}</strong>
      {showsName && <input placeholder="Key name" maxLength={KEY_NAME_MAX} value={fields.name} onChange={set('name')} />}
      {duplicate && <p role="alert">Choose a different name.</p>}
      {showsKey && (
        <input
          type="password"
          placeholder="Paste API key from provider"
          autoComplete="off"
          data-1p-ignore="true"
          data-lpignore="true"
          value={fields.key}
          onChange={set('key')}
          onKeyDown={(e) => e.key === 'Enter' && void save()}
        />
      )}
      {editor.kind === 'budget' && (
        <>
          <label>Budget max ($) <input type="number" step="0.01" min="0" value={fields.max} onChange={set('max')} /></label>
          <label>Budget left ($) <input type="number" step="0.01" min="0" value={fields.left} onChange={set('left')} /></label>
          <p>Starting balance; Lumaro deducts estimated chat usage automatically. Spending outside Lumaro is not included.</p>
        </>
      )}
      {problem && <p role="alert">{problem}</p>}
      <p className="kl-footer">{FOOTERS[editor.kind]}</p>
      <div className="kl-buttons">
        <button type="button" onClick={p.onCancel}>Cancel</button>
        <button type="button" disabled={p.saving || duplicate || incomplete} onClick={() => void save()}>
          {editor.kind === 'edit' || editor.kind === 'budget' ? 'Apply' : 'Save key'}
        </button>
      </div>
      {p.failed && <p role="alert">Could not save this key change. Your entry is still here. Try again.</p>}
      <p className="kl-note">Key changes save immediately.</p>
    </div>
  );
}

function DeleteConfirm(p: { confirm: Confirm; onCancel: () => void; onDelete: () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  const cancelRef = useRef<HTMLButtonElement>(null);
  const { onCancel } = p;
  useLayerFocus(ref, { modal: true, onEscape: onCancel, initial: () => cancelRef.current });
  useEffect(() => {
    const onDown = (e: MouseEvent) => ref.current && !ref.current.contains(e.target as Node) && onCancel();
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [onCancel]);
  const archived = p.confirm.archivedId !== undefined;
  return (
    <div ref={ref} className="kl-confirm" role="alertdialog" aria-modal="true" aria-label="Delete key" style={{ position: 'fixed', left: p.confirm.at.left, top: p.confirm.at.top }}>
      <strong>Delete {archived ? 'this archived subkey' : p.confirm.card.name}?</strong>
      <p>{archived ? 'Removes this saved subkey.' : 'Removes this card and its archived keys from Lumaro.'}</p>
      <button type="button" ref={cancelRef} onClick={p.onCancel}>Cancel</button>
      <button type="button" onClick={p.onDelete}>Delete</button>
    </div>
  );
}
