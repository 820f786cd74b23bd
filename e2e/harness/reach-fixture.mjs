// A page-side script that lays, over whatever page it runs in, one control a
// user can press and one for each way a control can be out of reach; the
// harness's own tests press them. Pressed ids collect in window.__pressed.
export const REACH_FIXTURE = `(() => {
  window.__pressed = [];
  const layer = document.createElement('div');
  layer.style.cssText = 'position:fixed;inset:0;z-index:2147483647;background:#fff';
  layer.innerHTML = \`
    <button id="inside" style="position:fixed;left:10px;top:10px;width:120px;height:30px">inside</button>
    <button id="below" style="position:fixed;left:10px;top:calc(100% - 12px);width:120px;height:40px">below the window</button>
    <button id="covered" style="position:fixed;left:150px;top:10px;width:120px;height:30px">covered</button>
    <div class="cover" style="position:fixed;left:190px;top:0;width:40px;height:60px;background:#000"></div>
    <div style="position:fixed;left:300px;bottom:0;width:150px;height:50px;overflow:hidden">
      <div style="height:300px"></div><button id="clipped" style="height:30px">clipped away</button>
    </div>
    <div id="list" style="position:fixed;left:500px;top:10px;width:150px;height:50px;overflow:auto">
      <div style="height:300px"></div><button id="scrolled" style="height:30px">further down</button>
    </div>\`;
  layer.addEventListener('click', (e) => e.target.id && window.__pressed.push(e.target.id));
  document.body.append(layer);
  return true;
})()`;

/** Each control out of reach and what the failure names. */
export const UNREACHABLE = [
  ['below', /#below.* cannot be pressed: it lies outside the window: its box 10,\d+–130,\d+/],
  ['covered', /#covered.* cannot be pressed: it is covered at its centre \(210,25\) by <div\.cover>/],
  ['clipped', /#clipped.* cannot be pressed: it lies outside the window/],
];
