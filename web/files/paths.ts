// Path rules of a chat's files folder. The files may travel to a Windows
// machine, so its reserved device names and trailing dots stay refused here.

export const RESERVED_WINDOWS_NAME = /^(con|prn|aux|nul|com[1-9]|lpt[1-9])(\..*)?$/i;
export const MAX_PATH_CHARS = 200;

const ILLEGAL = /[<>:"|?*\u0000-\u001f]/;

/** The path with "/" separators, checked segment by segment; throws the rule's text. */
export function normalizeRelativePath(given: string): string {
  const path = given.trim().replace(/\\/g, '/').replace(/^\/+|\/+$/g, '');
  if (!path) throw new Error('empty path');
  if (/^[a-zA-Z]:/.test(path)) throw new Error(`absolute path: ${given}`);
  for (const segment of path.split('/')) {
    if (segment === '' || segment === '.' || segment === '..') throw new Error(`unsafe path segment in: ${given}`);
    if (RESERVED_WINDOWS_NAME.test(segment)) throw new Error(`reserved Windows name: ${segment}`);
    if (ILLEGAL.test(segment)) throw new Error(`illegal character in: ${given}`);
    if (/[. ]$/.test(segment)) throw new Error(`path segment ends in a dot or space: ${segment}`);
  }
  if (path.length > MAX_PATH_CHARS) throw new Error(`path too long: ${given}`);
  return path;
}

/** The root, then the checked relative path when one is given. */
export function joinFolderPath(root: string, relative?: string): string {
  const base = root.replace(/\/+$/, '');
  return relative === undefined ? base : `${base}/${normalizeRelativePath(relative)}`;
}

const hasSlash = (name: string) => /[/\\]/.test(name);

/** What is wrong with a typed file name, or undefined when it will do. */
export function fileNameProblem(typed: string): string | undefined {
  const name = typed.trim();
  if (!name) return 'Give it a name.';
  if (hasSlash(name)) return 'A name cannot contain a slash.';
  try {
    normalizeRelativePath(name);
    return undefined;
  } catch (e) {
    return (e as Error).message;
  }
}

/** A typed name keeps an extension of 1–8 letters and digits with a letter; anything else becomes Markdown. */
export function newFilePath(folder: string | undefined, typed: string): string {
  const trimmed = typed.trim();
  if (hasSlash(trimmed)) throw new Error('A name cannot contain a slash.');
  const name = normalizeRelativePath(trimmed);
  const dot = name.lastIndexOf('.');
  const ext = dot > 0 ? name.slice(dot + 1) : '';
  const typedName = /^[a-z0-9]{1,8}$/i.test(ext) && /[a-z]/i.test(ext) ? name : `${name}.md`;
  return normalizeRelativePath(folder ? `${folder}/${typedName}` : typedName);
}

/** The path with its last segment replaced by the typed name. */
export function renameTargetPath(relative: string, typed: string): string {
  const segments = normalizeRelativePath(relative).split('/');
  segments[segments.length - 1] = typed.trim();
  return normalizeRelativePath(segments.join('/'));
}
