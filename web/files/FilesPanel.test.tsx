import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { createFolderStore } from './folder-store';
import { FilesPanel, kib } from './FilesPanel';
import { memoryFiles } from './testing';

afterEach(cleanup);

const rows = () => screen.queryAllByTitle(/\.md$/).map((b) => b.textContent);

async function panel(files: Record<string, string>) {
  const folder = memoryFiles(files);
  render(<FilesPanel store={createFolderStore('/r', folder)} native onCreateFolder={async () => undefined} />);
  // Nothing is called empty before the folder is read.
  expect(screen.queryByText(/^Empty\./)).toBeNull();
  await waitFor(() => expect(screen.queryByText('Reading...')).toBeNull());
  return folder;
}

describe('the files panel', () => {
  it.each([[0, '1k'], [300, '1k'], [1600, '2k'], [1024 * 10, '10k']])('%i bytes show as %s', (size, shown) => expect(kib(size)).toBe(shown));

  it('edits and saves the open file, and a rename onto a name that exists fails with its text', async () => {
    const folder = await panel({ '/r/a.md': 'first', '/r/b.md': 'other' });
    fireEvent.click(screen.getByTitle('a.md'));
    await screen.findByText('first');
    fireEvent.click(screen.getByText('Edit'));
    fireEvent.change(screen.getByLabelText('File text'), { target: { value: 'second' } });
    fireEvent.click(screen.getByText('Save'));
    await screen.findByText('second');
    expect(folder.files['/r/a.md']).toBe('second');

    fireEvent.click(screen.getAllByText('Rename')[0]);
    fireEvent.change(screen.getByLabelText('Rename'), { target: { value: 'b.md' } });
    fireEvent.keyDown(screen.getByLabelText('Rename'), { key: 'Enter' });
    await screen.findByText('b.md already exists');
    expect(folder.files['/r/a.md']).toBe('second');
  });

  it('deletes only on the second click, and a new file from a typed name is listed, not opened', async () => {
    const folder = await panel({ '/r/a.md': 'x' });
    fireEvent.click(screen.getByTitle('a.md'));
    fireEvent.click(await screen.findByText('Delete'));
    expect(folder.files['/r/a.md']).toBe('x');
    fireEvent.click(screen.getByText('Sure?'));
    await waitFor(() => expect(rows()).toEqual([]));
    expect(screen.getByText(/^Empty\./)).toBeTruthy();

    fireEvent.click(screen.getByTitle('New file'));
    fireEvent.change(screen.getByPlaceholderText('notes.md'), { target: { value: 'a?b' } });
    expect(screen.getByText('illegal character in: a?b')).toBeTruthy();
    expect((screen.getByText('Create') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(screen.getByPlaceholderText('notes.md'), { target: { value: 'draft' } });
    fireEvent.keyDown(screen.getByPlaceholderText('notes.md'), { key: 'Enter' });
    await waitFor(() => expect(rows()).toEqual(['draft.md1k']));
    expect(folder.files['/r/draft.md']).toBe('');
    expect(screen.queryByText('Edit')).toBeNull();
  });
});
