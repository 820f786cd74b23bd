import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { KEY_USAGE_ERROR_EVENT } from '../providers/dispatcher';
import { confirmPlacement, deleteCard, libraryCards, replaceKey } from './key-library';
import { clearKeyUsage } from '../providers/key-usage';
import { KeyUsageBadge, KeyUsagePicker, LiveKeyUsage } from './KeyUsage';
import ProviderKeyLibrary from './ProviderKeyLibrary';
import type { SavedProviderKey } from '../providers/saved-keys';
import { useFakeProviders } from '../providers/test-fakes';

const { openrouter } = useFakeProviders('openrouter');
afterEach(() => {
  cleanup();
  clearKeyUsage();
});

const work: SavedProviderKey = { id: 'w', provider: 'openrouterApiKey', name: 'Work', key: 'k-work', createdAt: 1 };

describe('key library steps', () => {
  it('a first typed key shows as "Primary key"; deleting the active card clears the active key and names the id', () => {
    expect(libraryCards([], 'apiKey', 'v1')).toEqual([{ id: 'existing-apiKey', provider: 'apiKey', name: 'Primary key', key: 'v1' }]);
    expect(deleteCard([work], 'openrouterApiKey', 'k-work', work)).toEqual({ tokens: [], deletedId: 'w', active: '' });
    const replaced = replaceKey([work], 'openrouterApiKey', 'k-work', work, 'k-new', 5, () => 'a1');
    expect(replaced).toEqual({ tokens: [{ ...work, key: 'k-new', createdAt: 5, archived: [{ id: 'a1', key: 'k-work', savedAt: 1 }] }], active: 'k-new' });
  });

  it.each([
    [{ left: 500, width: 20, top: 400 }, 1200, { left: 350, top: 288 }],
    [{ left: 0, width: 20, top: 50 }, 1200, { left: 16, top: 16 }],
    [{ left: 1190, width: 20, top: 400 }, 1200, { left: 864, top: 288 }],
  ])('confirmation placement %#', (menu, width, at) => expect(confirmPlacement(menu, width)).toEqual(at));
});

describe('usage views against the fake', () => {
  it('a key allowance shows remainder, maximum and meter; a failed charge raises the alert', async () => {
    render(<LiveKeyUsage provider="openrouterApiKey" apiKey="ok" token={work} />);
    expect(screen.getByText('Checking…')).toBeTruthy();
    await screen.findByText('$7.50');
    expect(screen.getByText('Key allowance')).toBeTruthy();
    expect(screen.getByText('Budget max $10.00')).toBeTruthy();
    expect(screen.getByRole('meter').getAttribute('aria-valuenow')).toBe('25');
    expect(screen.getByText(/^Updated /)).toBeTruthy();
    act(() => void window.dispatchEvent(new Event(KEY_USAGE_ERROR_EVENT)));
    expect(screen.getByRole('alert').textContent).toBe('Some usage could not be recorded; balance may be high.');
  });

  it('a manual budget of 10 with 4 left and 0.75 charged since shows $3.2500 and asks no provider', async () => {
    const budgeted = { ...work, budget: 10, spent: 6, budgetStartedAt: 100, usageCharges: { a: { usd: 0.5, at: 101 }, b: { usd: 0.25, at: 102 }, old: { usd: 2, at: 99 } } };
    render(<KeyUsageBadge settings={{ openrouterApiKey: 'k-work', savedProviderKeys: [budgeted] }} model="z-ai/glm-5.2" />);
    expect(screen.getByText('$3.25').getAttribute('title')).toBe('Estimated remaining - Lumaro usage');
    render(<LiveKeyUsage provider="openrouterApiKey" apiKey="k-work" token={budgeted} onManual={() => {}} />);
    expect(screen.getByText('$3.2500')).toBeTruthy();
    expect(screen.getByText('Tracks Lumaro chat usage')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Edit manual budget' })).toBeTruthy();
    expect(await openrouter.log('/api/v1/key')).toEqual([]);
  });

  it('the usage dialog lists the provider’s keys and says when a selection could not be saved', async () => {
    const chosen: string[] = [];
    render(
      <KeyUsagePicker
        settings={{ openrouterApiKey: 'ok', savedProviderKeys: [work] }}
        model="z-ai/glm-5.2"
        onSelect={async (_f, key) => {
          chosen.push(key);
          throw new Error('disk full');
        }}
        onClose={() => {}}
      />,
    );
    const dialog = screen.getByRole('dialog', { name: 'Active model key usage' });
    expect(within(dialog).getByText('Usage · OpenRouter')).toBeTruthy();
    expect(within(dialog).getByText('● Active')).toBeTruthy();
    fireEvent.click(within(dialog).getByText('Use key'));
    await screen.findByText('Could not save the selection.');
    expect(chosen).toEqual(['k-work']);
  });
});

describe('ProviderKeyLibrary', () => {
  it('adds a key (active when there was none), refuses a duplicate name, and keeps the editor open on a failed save', async () => {
    const changes: [SavedProviderKey[], string | undefined, string | undefined][] = [];
    let fail = true;
    render(
      <ProviderKeyLibrary
        provider="openrouterApiKey"
        providerName="OpenRouter"
        value=""
        tokens={[work]}
        onChange={async (...args) => {
          changes.push(args);
          if (fail) throw new Error('no');
        }}
      />,
    );
    fireEvent.click(screen.getByRole('button', { name: '＋ Add key' }));
    const editor = screen.getByRole('dialog', { name: 'Add key' });
    fireEvent.change(within(editor).getByPlaceholderText('Key name'), { target: { value: ' work ' } });
    expect(within(editor).getByText('Choose a different name.')).toBeTruthy();
    fireEvent.change(within(editor).getByPlaceholderText('Key name'), { target: { value: 'Home' } });
    fireEvent.change(within(editor).getByPlaceholderText('Paste API key from provider'), { target: { value: ' k-home ' } });
    fireEvent.click(within(editor).getByRole('button', { name: 'Save key' }));
    await screen.findByText('Could not save this key change. Your entry is still here. Try again.');
    expect(screen.getByRole('dialog', { name: 'Add key' })).toBeTruthy();
    fail = false;
    fireEvent.click(within(editor).getByRole('button', { name: 'Save key' }));
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Add key' })).toBeNull());
    const [tokens, active] = changes.at(-1)!;
    expect(tokens.map((t) => [t.name, t.key])).toEqual([['Work', 'k-work'], ['Home', 'k-home']]);
    expect(active).toBe('k-home');
  });

  it('a manual budget with more left than its maximum cannot be saved', async () => {
    render(<ProviderKeyLibrary provider="openrouterApiKey" providerName="OpenRouter" value="k-work" tokens={[work]} onChange={async () => {}} />);
    fireEvent.click(screen.getByRole('button', { name: 'Key menu' }));
    fireEvent.click(screen.getByRole('button', { name: 'Manual budget' }));
    const editor = screen.getByRole('dialog', { name: 'Manual budget - Work' });
    fireEvent.change(within(editor).getByLabelText('Budget max ($)'), { target: { value: '4' } });
    fireEvent.change(within(editor).getByLabelText('Budget left ($)'), { target: { value: '10' } });
    fireEvent.click(within(editor).getByRole('button', { name: 'Apply' }));
    expect(await within(editor).findByText('Budget max must be at least the budget left.')).toBeTruthy();
  });

  it('deleting asks first and passes the deleted id', async () => {
    const changes: unknown[][] = [];
    render(<ProviderKeyLibrary provider="openrouterApiKey" providerName="OpenRouter" value="k-work" tokens={[work]} onChange={async (...a) => void changes.push(a)} />);
    fireEvent.click(screen.getByRole('button', { name: 'Key menu' }));
    fireEvent.click(screen.getByRole('button', { name: 'Delete key' }));
    const confirm = screen.getByRole('alertdialog');
    expect(within(confirm).getByText('Delete Work?')).toBeTruthy();
    expect(document.activeElement?.textContent).toBe('Cancel');
    fireEvent.click(within(confirm).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(changes).toEqual([[[], '', 'w']]));
  });
});
