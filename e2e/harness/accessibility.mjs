// Native dialogs read through the accessibility bus (AT-SPI over D-Bus), the
// way a screen reader sees them: a private session bus and accessibility bus
// for one test file, and a program started with `env` exposes its widgets there.
// Pages are checked with axe-core, the standard accessibility engine, injected
// from node_modules.
import { execFileSync } from 'node:child_process';
import { spawnOwned, stopChild } from '../../tools/fakes/spawn-owned.mjs';
import { once } from 'node:events';
import { mkdtempSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { waitFor } from './display.mjs';

const CHILDREN = /\('([^']+)', (?:objectpath )?'([^']+)'\)/g;

// gdbus prints a string in single quotes, or double ones when it holds a single one.
function unquote(printed) {
  const m = /<(?:'((?:[^'\\]|\\.)*)'|"((?:[^"\\]|\\.)*)")>/.exec(printed);
  if (!m) return '';
  return (m[1] ?? m[2]).replace(/\\(.)/g, (_, c) => (c === 'n' ? '\n' : c));
}

export async function startAccessibility(displayEnv) {
  const home = mkdtempSync(join(tmpdir(), 'lq-a11y-'));
  const bus = spawnOwned('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
  const [address] = await once(createInterface({ input: bus.stdout }), 'line');
  const busEnv = { ...displayEnv, HOME: home, XDG_RUNTIME_DIR: home, DBUS_SESSION_BUS_ADDRESS: address };
  const launcher = spawnOwned('/usr/libexec/at-spi-bus-launcher', ['--launch-immediately'], { env: busEnv, stdio: 'ignore' });
  const gdbus = (args) => execFileSync('gdbus', args, { env: busEnv, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  const a11y = await waitFor(() => {
    try {
      return /'([^']+)'/.exec(gdbus(['call', '--session', '--dest', 'org.a11y.Bus', '--object-path', '/org/a11y/bus',
        '--method', 'org.a11y.Bus.GetAddress']))[1];
    } catch {
      return null;
    }
  }, { what: 'the accessibility bus' });

  const call = (dest, path, method, ...args) =>
    gdbus(['call', '--address', a11y, '--dest', dest, '--object-path', path, '--method', method, ...args]);
  const node = (dest, path) => ({
    name: unquote(call(dest, path, 'org.freedesktop.DBus.Properties.Get', 'org.a11y.atspi.Accessible', 'Name')),
    role: /'([^']*)'/.exec(call(dest, path, 'org.a11y.atspi.Accessible.GetRoleName'))[1],
    children: () => [...call(dest, path, 'org.a11y.atspi.Accessible.GetChildren').matchAll(CHILDREN)].map(([, d, p]) => node(d, p)),
  });
  const descendants = (n) => n.children().flatMap((c) => [c, ...descendants(c)]);

  return {
    /** What a program needs in its environment to expose its widgets here. */
    env: { DBUS_SESSION_BUS_ADDRESS: address, QT_LINUX_ACCESSIBILITY_ALWAYS_ON: '1' },
    /** The open message boxes titled `title`: their texts and buttons. */
    dialogs(title) {
      let windows;
      try {
        windows = node('org.a11y.atspi.Registry', '/org/a11y/atspi/accessible/root').children().flatMap((app) => app.children());
      } catch {
        return [];  // a program that just went away
      }
      return windows.filter((w) => w.role === 'alert message' && w.name === title).map((w) => {
        const parts = descendants(w);
        return {
          text: parts.filter((p) => p.role === 'label' && p.name).map((p) => p.name).join('\n'),
          buttons: parts.filter((p) => p.role === 'push button').map((p) => p.name),
        };
      });
    },
    async stop() {
      for (const p of [launcher, bus]) await stopChild(p);
    },
  };
}

let axeSource;

/**
 * The critical and serious rule violations axe-core finds in the page of the
 * desktop page driver `page`, each as "rule: the first offending elements".
 */
export async function axeViolations(page) {
  axeSource ??= readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
  await page.evaluate(`${axeSource}\n;typeof axe`);
  return page.evaluate(`axe.run(document, { resultTypes: ['violations'] }).then((r) => r.violations
    .filter((v) => v.impact === 'critical' || v.impact === 'serious')
    .map((v) => v.id + ': ' + v.nodes.slice(0, 3).map((n) => n.target.join(' ') + ' ' + n.failureSummary.split('\\n').slice(1).join(' ')).join(' | ')))`);
}
