// What a deployment names: the account service only as a whole pair, and a support address the
// sign-in page shows only when one is set.
import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { AccountClient } from './account-client';
import { AuthPage } from './AuthPage';
import { BUILT_IN_CONFIG, readOverride } from './service-config';

afterEach(cleanup);

describe('the deployment settings', () => {
  it.each([
    ['the service pair', { accountService: { url: 'https://a', anonKey: 'k' } }, { url: 'https://a', anonKey: 'k' }],
    ['half a pair is no override', { accountService: { url: 'https://a' } }, null],
    ['a support address alone', { accountService: null, supportEmail: ' help@example.test ' }, { supportEmail: 'help@example.test' }],
    ['both', { accountService: { url: 'https://a', anonKey: 'k' }, supportEmail: 'h@x' }, { url: 'https://a', anonKey: 'k', supportEmail: 'h@x' }],
    ['a blank or non-text address is none', { supportEmail: '  ', accountService: { url: 1, anonKey: 'k' } }, null],
    ['no answer', null, null],
  ])('%s', (_, answer, expected) => expect(readOverride(answer)).toEqual(expected));

  it('the built-in support address is empty unless the build names one', () => {
    expect(BUILT_IN_CONFIG.supportEmail).toBe('');
  });

  it('the sign-in page shows the support address only when one is set', () => {
    const page = (supportEmail: string) =>
      render(<AuthPage account={{ config: { ...BUILT_IN_CONFIG, supportEmail } } as unknown as AccountClient} onSignedIn={() => undefined} />);
    const { container } = page('');
    expect(container.querySelector('a[href^="mailto:"]')).toBeNull();
    expect(screen.queryByText(/Need help\?/)).toBeNull();
    cleanup();
    page('help@example.test');
    expect(screen.getByRole('link', { name: 'help@example.test' }).getAttribute('href')).toBe('mailto:help@example.test');
  });
});
