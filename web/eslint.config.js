// The interface runs in the shell's web view, Chromium 102. The build lowers
// newer syntax, but not newer library calls: this lint run reports only those.
import compat from 'eslint-plugin-compat';
import esX from 'eslint-plugin-es-x';
import tsParser from '@typescript-eslint/parser';

const sources = ['**/*.ts', '**/*.tsx'];

// Web APIs newer than Chromium 102 that the compat data does not know yet.
const missingStatics = [
  ['AbortSignal', 'timeout', 'Chromium 103'],
  ['AbortSignal', 'any', 'Chromium 116'],
].map(([object, property, since]) => ({ object, property, message: `${object}.${property} is not in Chromium 102 (added in ${since}).` }));

export default [
  { ignores: ['node_modules/**', '**/*.test.ts', '**/*.test.tsx', 'testing/**', 'vite.config.ts'] },
  { ...esX.configs['flat/restrict-to-es2022'], files: sources },
  {
    files: sources,
    languageOptions: { parser: tsParser, parserOptions: { ecmaFeatures: { jsx: true } } },
    plugins: { compat },
    settings: { browsers: ['chrome 102'] },
    rules: {
      'compat/compat': 'error',
      'no-restricted-properties': ['error', ...missingStatics],
    },
  },
];
