import { useEffect, useRef, useState } from 'react';
import { openPath } from '../platform/opener';
import type { FolderEntry, FolderStore } from './folder-store';
import { fileNameProblem, newFilePath, renameTargetPath } from './paths';
import './files.css';

export const kib = (size: number) => `${Math.max(1, Math.round(size / 1024))}k`;

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

interface Props {
  store: FolderStore | undefined;
  native: boolean;
  onCreateFolder(): Promise<void>;
}

export function FilesPanel({ store, native, onCreateFolder }: Props) {
  const [error, setError] = useState<string | null>(null);
  if (!native)
    return (
      <div className="wsf-panel wsf-none">
        <h3>Files live on the desktop app</h3>
        <p>This is the browser version, which has no filesystem to put a folder in. Open this chat in the desktop app to give it one.</p>
      </div>
    );
  if (!store)
    return (
      <div className="wsf-panel wsf-none">
        <h3>This chat has no folder yet</h3>
        <p>A folder gives this conversation somewhere to keep files that belong with it — drafts, notes, exports, whatever you drop in.</p>
        <p>It goes in this app&apos;s data folder, and it is a normal folder on your computer: you can open it, rearrange it, and edit the files in anything you like, with this app closed.</p>
        <p>These files are yours, not the AI&apos;s. Nothing in this folder is sent to the model.</p>
        <button type="button" onClick={() => onCreateFolder().catch((e: unknown) => setError(errorText(e)))}>
          Create folder
        </button>
        {error && <p className="wsf-error">{error}</p>}
      </div>
    );
  return <FolderView key={store.root} store={store} />;
}

function NameField({ value, onChange, onCommit, onCancel, placeholder, label }: {
  value: string;
  onChange(v: string): void;
  onCommit(): void;
  onCancel(): void;
  placeholder?: string;
  label: string;
}) {
  const problem = value.trim() ? fileNameProblem(value) : undefined;
  return (
    <div className="wsf-name-row">
      <input
        autoFocus
        aria-label={label}
        placeholder={placeholder}
        value={value}
        onChange={(e) => onChange(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && !fileNameProblem(value)) onCommit();
          if (e.key === 'Escape') onCancel();
        }}
      />
      <button type="button" disabled={fileNameProblem(value) !== undefined} onClick={onCommit}>
        {label}
      </button>
      <button type="button" aria-label="Close" onClick={onCancel}>
        ✕
      </button>
      {problem && <span className="wsf-problem">{problem}</span>}
    </div>
  );
}

/** A chat's folder: its files, one open at a time, and the actions on them. */
function FolderView({ store }: { store: FolderStore }) {
  const [entries, setEntries] = useState<FolderEntry[]>([]);
  // The panel opens reading its folder: until the first listing lands it has nothing to call empty.
  const [listing, setListing] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [newName, setNewName] = useState<string | null>(null);
  const [open, setOpen] = useState<{ path: string; text: string } | null>(null);
  const [draft, setDraft] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [renaming, setRenaming] = useState<string | null>(null);
  const [armed, setArmed] = useState(false);
  const alive = useRef(true);
  useEffect(() => () => void (alive.current = false), []);

  const relist = async () => {
    setListing(true);
    try {
      const list = await store.list();
      if (alive.current) setEntries(list);
    } finally {
      if (alive.current) setListing(false);
    }
  };

  /** Clear the error, do the work, list again, then the action's own ending; a failure stops before the ending. */
  const run = async (work: () => Promise<void>, ending?: () => void) => {
    setError(null);
    try {
      await work();
      await relist();
      ending?.();
    } catch (e) {
      if (alive.current) setError(errorText(e));
    }
  };

  useEffect(() => {
    void run(async () => undefined);
  }, [store]);

  const files = entries.filter((e) => !e.dir);

  const toggleFile = async (path: string) => {
    if (open?.path === path) {
      setOpen(null);
      setDraft(null);
      return;
    }
    setError(null);
    try {
      const text = await store.read(path);
      setOpen({ path, text });
      setDraft(null);
      setRenaming(null);
      setArmed(false);
    } catch (e) {
      setError(errorText(e));
    }
  };

  const create = () =>
    run(
      async () => {
        const path = newFilePath(undefined, newName ?? '');
        if (await store.exists(path)) throw new Error(`${path} already exists`);
        await store.write(path, '');
      },
      () => setNewName(null),
    );

  const save = () => {
    if (!open || draft === null) return;
    const text = draft;
    setSaving(true);
    void run(() => store.write(open.path, text), () => {
      setOpen({ ...open, text });
      setDraft(null);
    }).finally(() => setSaving(false));
  };

  const rename = () => {
    if (!open || renaming === null) return;
    void run(
      async () => {
        const target = renameTargetPath(open.path, renaming);
        if (target !== open.path && (await store.exists(target))) throw new Error(`${target} already exists`);
        await store.move(open.path, target);
      },
      () => {
        setRenaming(null);
        setOpen(null);
      },
    );
  };

  const remove = (path: string) =>
    run(() => store.remove(path), () => {
      setArmed(false);
      if (open?.path === path) setOpen(null);
    });

  return (
    <div className="wsf-panel">
      <div className="wsf-bar">
        <span className="wsf-root" title={store.root}>
          {store.root}
        </span>
        <button type="button" onClick={() => openPath(store.root).catch((e: unknown) => setError(errorText(e)))}>
          Open folder
        </button>
        <button type="button" disabled={listing} onClick={() => void run(async () => undefined)}>
          {listing ? 'Reading...' : 'Refresh'}
        </button>
      </div>
      <p className="wsf-hint">Yours, not the AI&apos;s — nothing here is sent to the model. It is a normal folder, so your file manager works on it too.</p>
      {error && <p className="wsf-error">{error}</p>}
      <div className="wsf-head">
        <span>Files</span>
        <button type="button" title="New file" onClick={() => setNewName('')}>
          <span aria-hidden="true">＋</span>
        </button>
      </div>
      {newName !== null && (
        <NameField label="Create" placeholder="notes.md" value={newName} onChange={setNewName} onCommit={() => void create()} onCancel={() => setNewName(null)} />
      )}
      {files.length === 0 && !listing && !error && (
        <p className="wsf-empty">Empty. Add a file with ＋, or drop one into the folder in your file manager and hit Refresh.</p>
      )}
      <ul className="wsf-files">
        {files.map((f) => (
          <li key={f.path} className={`wsf-file${open?.path === f.path ? ' open' : ''}`}>
            <button type="button" className="wsf-file-row" title={f.path} onClick={() => void toggleFile(f.path)}>
              <span className="wsf-path">{f.path}</span>
              <span className="wsf-size">{kib(f.size)}</span>
            </button>
            {open?.path === f.path && (
              <div className="wsf-open">
                <div className="wsf-actions">
                  {draft === null ? (
                    <button type="button" onClick={() => setDraft(open.text)}>
                      Edit
                    </button>
                  ) : (
                    <>
                      <button type="button" disabled={saving} onClick={save}>
                        {saving ? 'Saving...' : 'Save'}
                      </button>
                      <button type="button" disabled={saving} onClick={() => setDraft(null)}>
                        Cancel
                      </button>
                    </>
                  )}
                  <button type="button" onClick={() => setRenaming(f.name)}>
                    Rename
                  </button>
                  <button type="button" className={armed ? 'wsf-danger' : ''} onBlur={() => setArmed(false)} onClick={() => (armed ? void remove(f.path) : setArmed(true))}>
                    {armed ? 'Sure?' : 'Delete'}
                  </button>
                </div>
                {renaming !== null && (
                  <NameField label="Rename" value={renaming} onChange={setRenaming} onCommit={rename} onCancel={() => setRenaming(null)} />
                )}
                {draft === null ? <pre className="wsf-text">{open.text}</pre> : <textarea rows={14} value={draft} aria-label="File text" onChange={(e) => setDraft(e.target.value)} />}
              </div>
            )}
          </li>
        ))}
      </ul>
    </div>
  );
}
