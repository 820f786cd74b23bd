// What the user's keys have left: the account menu's badge, the usage dialog
// for the active model's provider, and one key's live figures.

import { useEffect, useRef, useState } from 'react';
import { useLayerFocus } from '../ui/focus';
import { PROVIDER_NAMES, modelLabel, providerOfModel } from '../models/catalogue';
import { KEY_USAGE_ERROR_EVENT } from '../providers/dispatcher';
import { fetchKeyUsage, type KeyUsage } from '../providers/key-usage';
import { ensurePrimaryKey, hasManualBudget, keyAllowanceRemaining, savedKeyHolding, type SavedProviderKey } from '../providers/saved-keys';
import { KEY_FIELD_OF, PROVIDER_OF_KEY_FIELD, type ProviderAccess, type ProviderKeyField } from '../models/usable-model';
import './key-usage.css';

export const KEY_USAGE_EVENT = 'lumaro-key-usage';

export interface KeyedSettings extends ProviderAccess {
  savedProviderKeys?: SavedProviderKey[];
}

/** Reads a saved key as stored now (its charges), for refreshing a view after a charge was booked. */
export type StoredKeyReader = (field: ProviderKeyField, id: string) => Promise<SavedProviderKey | undefined>;

const dollars = (v: number | undefined, digits: number) => (v === undefined ? 'Unavailable' : `$${v.toFixed(digits)}`);

/** The balance of one key, asked once per key (shared with every other view of it). */
export function useProviderUsage(field: ProviderKeyField, key: string, enabled: boolean) {
  const [usage, setUsage] = useState<KeyUsage>();
  const [loading, setLoading] = useState(false);
  const load = (force: boolean) => {
    setLoading(true);
    void fetchKeyUsage(field, key, force).then((u) => {
      setUsage(u);
      setLoading(false);
    });
  };
  useEffect(() => {
    if (enabled) load(false);
  }, [field, key, enabled]); // a new key is a new question
  return { usage, loading, refresh: () => load(true) };
}

/** Shown in the account menu's "Usage" entry; the menu opens the usage dialog. */
export function KeyUsageBadge({ settings, model }: { settings: KeyedSettings; model: string }) {
  const field = KEY_FIELD_OF[providerOfModel(model)];
  const active = (settings[field] ?? '').trim();
  const saved = savedKeyHolding(settings.savedProviderKeys ?? [], field, active);
  const manual = hasManualBudget(saved);
  const { usage, loading } = useProviderUsage(field, active, !manual);
  const text = manual
    ? dollars(keyAllowanceRemaining(saved!), 2)
    : loading && !usage ? 'Checking…' : dollars(usage?.remaining, 2);
  return (
    <span className="key-usage-badge" title={manual ? 'Estimated remaining - Lumaro usage' : usage?.scope}>
      {text}
    </span>
  );
}

export function LiveKeyUsage(p: { provider: ProviderKeyField; apiKey: string; token?: SavedProviderKey; onManual?: () => void; readStoredKey?: StoredKeyReader }) {
  const [stored, setStored] = useState<SavedProviderKey>();
  const [chargeFailed, setChargeFailed] = useState(false);
  const token = p.token && stored ? { ...p.token, usageCharges: { ...p.token.usageCharges, ...stored.usageCharges } } : p.token;
  const manual = token !== undefined && hasManualBudget(token);
  const { usage, loading, refresh } = useProviderUsage(p.provider, p.apiKey, !manual);
  const { readStoredKey } = p;
  const tokenId = p.token?.id;

  useEffect(() => {
    const reload = () => {
      if (readStoredKey && tokenId) void readStoredKey(p.provider, tokenId).then(setStored, () => undefined);
    };
    const failed = () => setChargeFailed(true);
    reload();
    window.addEventListener(KEY_USAGE_EVENT, reload);
    window.addEventListener(KEY_USAGE_ERROR_EVENT, failed);
    return () => {
      window.removeEventListener(KEY_USAGE_EVENT, reload);
      window.removeEventListener(KEY_USAGE_ERROR_EVENT, failed);
    };
  }, [readStoredKey, tokenId, p.provider]);

  const remaining = manual ? keyAllowanceRemaining(token!) : usage?.remaining;
  const maximum = manual ? token!.budget : usage?.maximum;
  const filled = maximum !== undefined && remaining !== undefined && maximum > 0 ? Math.min(100, Math.max(0, (1 - remaining / maximum) * 100)) : undefined;
  const reported = !manual && usage && (usage.remaining !== undefined || usage.diem !== undefined);

  return (
    <div className="live-key-usage">
      <div className="lku-figure">
        <span className="lku-label">{manual ? 'Estimated remaining' : usage?.scope ?? 'Provider balance'}</span>
        <span className="lku-value">{manual ? dollars(remaining, 4) : loading && !usage ? 'Checking…' : dollars(remaining, 2)}</span>
      </div>
      {maximum !== undefined && <div className="lku-max">Budget max {dollars(maximum, 2)}</div>}
      {filled !== undefined && (
        <div className="lku-meter" role="meter" aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(filled)}>
          <div className="lku-meter-fill" style={{ width: `${filled}%` }} />
        </div>
      )}
      {manual ? (
        <p className="lku-note">Tracks Lumaro chat usage</p>
      ) : (
        <>
          {usage?.diem !== undefined && <div>{usage.diem.toFixed(2)} Diem</div>}
          {usage?.expires && <div>Expires {new Date(usage.expires).toLocaleDateString()}</div>}
          {reported && (
            <div className="lku-updated">
              Updated {new Date(usage!.checkedAt).toLocaleTimeString([], { hour: '2-digit', minute: '2-digit' })}
              {usage!.error ? ' · stale' : ''}
            </div>
          )}
          <button type="button" className="lku-refresh" title={usage?.error ?? 'Refresh provider usage'} disabled={loading} onClick={refresh}>
            {usage?.error ? 'Unavailable · details / retry' : '↻ Refresh'}
          </button>
          {usage?.error && <p className="lku-error">{usage.error}</p>}
        </>
      )}
      {p.onManual && (
        <button type="button" className="lku-manual" onClick={p.onManual}>
          {token?.budget !== undefined ? 'Edit manual budget' : 'Set manual budget'}
        </button>
      )}
      {chargeFailed && <p role="alert" className="lku-alert">Some usage could not be recorded; balance may be high.</p>}
    </div>
  );
}

export function KeyUsagePicker(p: {
  settings: KeyedSettings;
  model: string;
  onSelect: (field: ProviderKeyField, key: string) => Promise<void> | void;
  onClose: () => void;
  readStoredKey?: StoredKeyReader;
}) {
  const field = KEY_FIELD_OF[providerOfModel(p.model)];
  const active = (p.settings[field] ?? '').trim();
  const cards = ensurePrimaryKey(p.settings.savedProviderKeys ?? [], field, active).filter((t) => t.provider === field);
  const [failed, setFailed] = useState(false);
  const dialog = useRef<HTMLDivElement>(null);
  useLayerFocus(dialog, { modal: true, onEscape: p.onClose });
  const choose = async (key: string) => {
    setFailed(false);
    try {
      await p.onSelect(field, key);
    } catch {
      setFailed(true);
    }
  };
  return (
    <div className="kup-backdrop" onClick={p.onClose}>
      <div ref={dialog} className="kup-dialog" role="dialog" aria-modal="true" aria-label="Active model key usage" onClick={(e) => e.stopPropagation()}>
        <div className="kup-head">
          <strong>Usage · {PROVIDER_NAMES[PROVIDER_OF_KEY_FIELD[field]]}</strong>
          <button type="button" aria-label="Close" onClick={p.onClose}>×</button>
        </div>
        <div className="kup-model">{modelLabel(p.model)}</div>
        {cards.length === 0 && <p>No saved key for this provider. Add one in Settings → Providers.</p>}
        {cards.map((card) => (
          <div key={card.id} className="kup-key">
            <button type="button" onClick={() => void choose(card.key)}>
              <span>{card.name}</span> <span>{card.key === active ? '● Active' : 'Use key'}</span>
            </button>
            <LiveKeyUsage provider={field} apiKey={card.key} token={card} readStoredKey={p.readStoredKey} />
          </div>
        ))}
        {failed && <p role="alert">Could not save the selection.</p>}
      </div>
    </div>
  );
}
