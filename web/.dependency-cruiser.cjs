// The interface's layers. A folder may import its own layer's shared pieces and
// any folder below it, never one above it; the feature folders do not import
// each other. `npm run layers` checks every source file against these rules.
//
// The features fill the slots of the layers below them (store, ui, chat) from
// their register modules, which the frame's one registration list calls.
const FEATURES = ['artifacts', 'team', 'library', 'images', 'knowledge', 'control-center', 'engine', 'files', 'update'];

// Bottom to top:
const LAYERS = [
  ['common', 'styles'], // plain helpers: ids, time, text, serial work
  ['platform'], // the shell's facilities and their browser stand-ins
  ['models'], // the model catalogue and the key rules
  ['storage'], // the stored records and their rules
  ['sync'], // the account service's sync of those records
  ['account'], // signing in, the account gate, the vault
  ['providers'], // the provider clients and their wire traces
  ['store'], // the main window's store and the slots features register into
  ['ui'], // shared interface pieces: icons, Markdown, menus, panel registry
  ['anvil', 'sidekick'], // the windows the chat road drives
  ['chat'], // the chat road, the transcript, the composer
  FEATURES,
  ['app'], // the frame: the main window and its one registration list
  ['demo', 'testing'], // entry pages and test bundles
];

const re = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const folders = (list) => `^(${list.map(re).join('|')})/`;

function layerRules() {
  return LAYERS.flatMap((layer, i) => {
    const above = LAYERS.slice(i + 1).flat();
    return layer.flatMap((folder) => {
      const siblings = layer === FEATURES ? layer.filter((f) => f !== folder) : [];
      const forbiddenTo = [...above, ...siblings];
      if (forbiddenTo.length === 0) return [];
      return [{
        name: `layer-${folder}`,
        severity: 'error',
        comment: `${folder}/ may not import ${forbiddenTo.join(', ')}`,
        from: { path: `^${re(folder)}/` },
        to: { path: folders(forbiddenTo) },
      }];
    });
  });
}

// The frame knows the features only through its one registration list, `app/open-frame.ts`.
const frameRule = {
  name: 'frame-registers-features',
  severity: 'error',
  comment: 'the frame registers features through app/open-frame.ts only',
  from: { path: '^app/', pathNot: ['^app/open-frame\\.ts$'] },
  to: { path: folders(FEATURES) },
};

/** @type {import('dependency-cruiser').IConfiguration} */
module.exports = {
  forbidden: [
    ...layerRules(),
    frameRule,
    {
      name: 'resolvable',
      severity: 'error',
      comment: 'every relative import names a file that exists',
      from: {},
      to: { couldNotResolve: true, path: '^\\.' },
    },
  ],
  options: {
    // Tests and their fixtures may reach across layers to drive a whole road.
    exclude: { path: ['(^|/)node_modules/', '\\.test\\.tsx?$', '(^|/)testing/', '(^|/)test-[a-z-]+\\.tsx?$', 'panel-fixtures\\.tsx$', '^vite\\.config\\.ts$'] },
    doNotFollow: { path: 'node_modules' },
    tsConfig: { fileName: 'tsconfig.json' },
    tsPreCompilationDeps: true,
    enhancedResolveOptions: { extensions: ['.ts', '.tsx', '.js', '.mjs'] },
  },
};
