import { afterEach, describe, expect, it, vi } from 'vitest';
import { copyText } from './clipboard';

describe('copyText', () => {
  afterEach(() => {
    delete window.__LQ_NATIVE__;
    vi.unstubAllGlobals();
  });

  it('goes through the shell in the desktop program and never asks the web view', async () => {
    const invoke = vi.fn(async () => null);
    window.__LQ_NATIVE__ = { invoke, listen: () => () => undefined };
    const browser = vi.fn(async () => {
      throw new DOMException('Write permission denied.', 'NotAllowedError');
    });
    vi.stubGlobal('navigator', { clipboard: { writeText: browser } });
    expect(await copyText('all of it')).toBe(true);
    expect(invoke).toHaveBeenCalledWith('plugin:clipboard-manager|write_text', { text: 'all of it' });
    expect(browser).not.toHaveBeenCalled();
    invoke.mockRejectedValueOnce('Command plugin:clipboard-manager|write_text not allowed by ACL');
    expect(await copyText('again')).toBe(false);
  });

  it('uses the browser clipboard in a browser, and reports its refusal', async () => {
    const writeText = vi.fn(async () => undefined);
    vi.stubGlobal('navigator', { clipboard: { writeText } });
    expect(await copyText('plain')).toBe(true);
    expect(writeText).toHaveBeenCalledWith('plain');
    writeText.mockRejectedValueOnce(new DOMException('Write permission denied.', 'NotAllowedError'));
    expect(await copyText('refused')).toBe(false);
  });
});
