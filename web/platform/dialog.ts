// The system's message and file dialogs, modal to the calling window.

import { invokeNative } from './bridge';

export interface MessageOptions {
  title?: string;
  kind?: 'info' | 'warning' | 'error';
  buttons?: 'ok' | 'ok-cancel' | 'yes-no';
}

export interface FileFilter {
  name: string;
  /** Without the dot: ["md", "txt"]. */
  extensions: string[];
}

export interface FileDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: FileFilter[];
}

/** True when the user chose OK or Yes. */
export const message = (text: string, options: MessageOptions = {}) =>
  invokeNative<boolean>('plugin:dialog|message', { message: text, options });

/** The chosen file, or null when cancelled. */
export const openFile = (options: FileDialogOptions = {}) =>
  invokeNative<string | null>('plugin:dialog|open', { options });

export const openFiles = (options: FileDialogOptions = {}) =>
  invokeNative<string[] | null>('plugin:dialog|open', { options: { ...options, multiple: true } });

export const pickFolder = (options: Omit<FileDialogOptions, 'filters'> = {}) =>
  invokeNative<string | null>('plugin:dialog|open', { options: { ...options, directory: true } });

export const saveFile = (options: FileDialogOptions = {}) =>
  invokeNative<string | null>('plugin:dialog|save', { options });
