// The report's frame view on the page: its style, its HTML and its script,
// which reads the held frames' passes from the page's "lum-frames" data.
#include "tools/lum-binlog/frame_view.h"

namespace lumlog {

const char kFrameViewStyle[] = R"css(
.frame-controls { margin: 0.4em 0; } .frame-controls input { width: 7em; }
.held a, .outliers a { color: #1a4f9c; cursor: pointer; text-decoration: underline; }
.held { font-size: 0.9em; line-height: 1.6; max-height: 9em; overflow-y: auto; }
.panes { display: flex; gap: 1em; align-items: flex-start; }
.pane { flex: 1 1 0; min-width: 0; }
.pass { background: #fff; border: 1px solid #ccc; border-left: 6px solid #888; margin: 0.5em 0; padding: 0.4em 0.6em;
        display: flex; gap: 1em; flex-wrap: wrap; }
.pass.binned { border-left-color: #2a7ab0; } .pass.direct { border-left-color: #c78a00; }
.pass .facts-of-pass { flex: 1 1 320px; font-size: 0.9em; }
.pass table { border-collapse: collapse; } .pass td { padding: 0 0.6em 0 0; vertical-align: top; }
.pass .title { font-weight: bold; margin-bottom: 0.2em; }
.differs { background: #fff1a8; outline: 1px solid #e0c000; }
.only { background: #ffe3e3; }
.event { font-size: 0.85em; color: #444; margin: 0.2em 0 0.2em 1.2em; }
.event::before { content: '\2192  '; }
.gmem { width: 220px; height: 10px; border: 1px solid #888; background: #eee; position: relative; margin: 0.2em 0; }
.gmem div { height: 100%; background: #2a7ab0; }
.gmem.over div { background: #c0392b; }
.legend span { display: inline-block; width: 0.9em; height: 0.9em; vertical-align: middle; margin: 0 0.2em 0 0.6em;
               border: 1px solid #1d3557; }
)css";

// Parses the "lum-frames" JSON once; show() then rebuilds the panes for one frame. pane() looks
// the number up in its log's Map, where a repeated number keeps its first entry, and run.data must
// run parallel to run.held. passBox() compares passes by position: `other` undefined means no
// frame to compare with, null means the other log's frame has no such pass, which marks the whole
// box. replaceState fires no hashchange, so show() does not set itself off again. A bin using 384
// KiB of a 256 KiB budget has share 1.5: the text says 150%, the bar stops at 100%.
const char kFrameViewScript[] = R"js(
(function () {
  const source = document.getElementById('lum-frames');
  if (!source) return;
  const fv = JSON.parse(source.textContent);
  const view = document.getElementById('frame-view');
  const panes = document.getElementById('frame-panes');
  const field = document.getElementById('frame-number');
  const two = fv.runs.length > 1;
  // Frames by their number (as stats names them); the same number in both
  // logs is the same frame.
  const runs = fv.runs.map(run => {
    const held = new Map();
    run.held.forEach((h, i) => { if (!held.has(h.frame)) held.set(h.frame, { why: h.why, index: h.index, data: run.data[i] }); });
    return { run: run, held: held };
  });
  const heldFrames = Array.from(new Set(fv.runs.flatMap(r => r.held.map(h => h.frame)))).sort((a, b) => a - b);
  const heldIndexes = fv.runs.flatMap(r => r.held).sort((a, b) => a.index - b.index);
    let current = 0;

  // Elements built, never parsed from text: a log's names stay text.
  function h(tag, attrs, ...kids) {
    const e = document.createElement(tag);
    for (const k in attrs || {}) {
      if (attrs[k] === undefined || attrs[k] === null) continue;
      if (k === 'class') e.className = attrs[k];
      else e.setAttribute(k, attrs[k]);
    }
    for (const c of kids.flat()) if (c !== null && c !== undefined) e.append(c instanceof Node ? c : String(c));
    return e;
  }
  const svgNs = 'http://www.w3.org/2000/svg';
  function s(tag, attrs, ...kids) {
    const e = document.createElementNS(svgNs, tag);
    for (const k in attrs) e.setAttribute(k, attrs[k]);
    for (const c of kids) e.append(c instanceof Node ? c : String(c));
    return e;
  }
  function frameLink(f, text) {
    const a = h('a', { 'data-goto': f }, text === undefined ? String(f) : text);
    a.addEventListener('click', () => show(f));
    return a;
  }
  const ordinal = n => (n % 100 >= 11 && n % 100 <= 13) ? 'th' : ['th', 'st', 'nd', 'rd'][n % 10] || 'th';
  const bytes = n => n >= 1 << 20 ? (n / (1 << 20)).toFixed(1) + ' MiB' : n >= 1024 ? (n / 1024).toFixed(1) + ' KiB'
                                  : n + ' bytes';
  const isBinned = p => /bin/i.test(p.mode || '') || (p.binsX || 0) * (p.binsY || 0) > 1;
  const fbName = fb => !fb ? '?' : fb.window ? 'the window' : 'framebuffer object ' + fb.name +
                                   (fb.object ? ' (' + fb.object + ')' : '');
  const samplesText = n => !n ? 'samples not in the log' : n + (n === 1 ? ' sample' : ' samples');
  // An attachment as text: its kind, size, format and samples (the pass's
  // own size and samples, which every attachment of it has), its memory.
  function attachmentText(a, p) {
    if (typeof a !== 'object' || a === null) return String(a);
    let t = (a.type || 'surface') + (a.index !== undefined ? ' ' + a.index : '') + ': ' + p.width + 'x' + p.height;
    // As lum-binlog frame prints them: a GL format reads in hexadecimal.
    if (a.format) t += ', format 0x' + Number(a.format).toString(16);
    if (a.bpp) t += ', ' + a.bpp + (a.bpp === 1 ? ' byte' : ' bytes') + ' a pixel';
    t += ', ' + samplesText(p.samples);
    if (a.object) t += ', at ' + a.object;
    return t;
  }
  const surfaceName = (p, i) => {
    const a = (p.attachments || [])[i];
    return a && typeof a === 'object' && a.type ? a.type + (a.index !== undefined ? ' ' + a.index : '') : 'surface ' + i;
  };
  const maskText = (p, m) => {
    const names = [];
    for (let i = 0; i < 32; ++i) if (m & (1 << i)) names.push(surfaceName(p, i));
    return names.length ? names.join(', ') : 'nothing';
  };

  // The bin grid to scale over the surface: each bin filled by whether it
  // loads, outlined by whether it stores.
  function grid(p) {
    const w = p.width || 1, ht = p.height || 1;
    const scale = 260 / Math.max(w, ht);
    const svg = s('svg', { width: Math.max(1, Math.round(w * scale)), height: Math.max(1, Math.round(ht * scale)),
                           viewBox: '0 0 ' + w + ' ' + ht, class: 'bins', preserveAspectRatio: 'none',
                           'data-bins': (p.bins || []).length });
    svg.append(s('rect', { x: 0, y: 0, width: w, height: ht, fill: '#f2f2f2', stroke: '#555',
                           'stroke-width': 2 / scale }));
    const bw = p.binWidth, bh = p.binHeight;
    for (const b of p.bins || []) {
      let x, y, bwid, bhgt;
      if (bw && bh) {
        x = b.x * bw; y = b.y * bh; bwid = Math.min(bw, w - x); bhgt = Math.min(bh, ht - y);
      } else {
        // [top, left, bottom, right]
        const sc = b.scissor || [0, 0, 0, 0];
        x = sc[1]; y = sc[0]; bwid = sc[3] - x; bhgt = sc[2] - y;
      }
      if (!(bwid > 0 && bhgt > 0)) continue;
      const r = s('rect', { x: x, y: y, width: bwid, height: bhgt, class: 'bin',
                            'data-load': b.load, 'data-store': b.store,
                            fill: b.load ? '#f4a261' : '#a8dadc', stroke: b.store ? '#1d3557' : '#999',
                            'stroke-width': (b.store ? 2 : 1) / scale,
                            'stroke-dasharray': b.store ? 'none' : (4 / scale) + ' ' + (3 / scale) });
      const sc = b.scissor;
      r.append(s('title', {}, 'bin ' + b.x + ',' + b.y + ' of group ' + b.group +
                 (sc ? ', scissor left ' + sc[1] + ' top ' + sc[0] + ' right ' + sc[3] + ' bottom ' + sc[2] : '') +
                 '\nloads: ' + maskText(p, b.load) + '\nstores: ' + maskText(p, b.store)));
      svg.append(r);
      if (bwid * scale >= 26 && bhgt * scale >= 14)
        svg.append(s('text', { x: x + bwid / 2, y: y + bhgt / 2, 'font-size': 10 / scale, 'text-anchor': 'middle',
                               'dominant-baseline': 'middle', fill: '#222' },
                     (b.load ? 'L' : '') + (b.store ? 'S' : '') || '-'));
    }
    return svg;
  }

  // A pass's facts as rows; `other` is the same pass of the other log, for
  // the differences.
  function passFacts(p) {
    const rows = [
      ['framebuffer', fbName(p.framebuffer)],
      ['size', p.width + 'x' + p.height + ', ' + samplesText(p.samples)],
      ['attachments', ((p.attachments || []).map(a => attachmentText(a, p)).join('; ') || 'none') +
                      (p.attachmentsCut ? ' (and more, not held)' : '')],
      ['counts', p.draws + ' draws, ' + p.clears + ' clears, ' + p.dispatches + ' dispatches, ' + p.copies + ' copies'],
      ['mode', p.mode === null || p.mode === undefined ? 'not in the log (no Bucket record)' : p.mode + ' (' + p.reason + ')'],
    ];
    if (isBinned(p))
      rows.push(['bins', p.binsX + 'x' + p.binsY + ' of ' + p.binWidth + 'x' + p.binHeight + ' in ' + p.groups +
                 (p.groups === 1 ? ' group' : ' groups') + '; loads ' + maskText(p, p.loadMask) + '; stores ' +
                 maskText(p, p.storeMask) +
                 (p.binCount > (p.bins || []).length ? ' (' + p.binCount + ' in the log, ' + p.bins.length + ' held)' : '')]);
    rows.push(['flush', p.flush === undefined || p.flush === null ? 'none' : p.flush]);
    rows.push(['end', p.end === undefined || p.end === null ? 'none' : p.end]);
    return rows;
  }

  function passBox(p, i, gmem, other, side) {
    const binned = isBinned(p);
    const box = h('div', { class: 'pass ' + (binned ? 'binned' : 'direct'), 'data-pass': i,
                           'data-mode': p.mode, 'data-reason': p.reason });
    const facts = h('div', { class: 'facts-of-pass' },
                    h('div', { class: 'title' }, 'Pass ' + (i + 1) + (p.bucket !== undefined ? ' (bucket ' + p.bucket + ')' : '')));
    const table = h('table');
    const mine = passFacts(p), theirs = other ? passFacts(other) : null;
    let differences = 0;
    mine.forEach(([k, v], n) => {
      const t = theirs ? theirs.find(r => r[0] === k) : null;
      const differs = two && other !== undefined && (!t || t[1] !== v);
      if (differs) ++differences;
      table.append(h('tr', { class: differs ? 'differs' : null, 'data-fact': k,
                             title: differs ? (t ? 'the other log: ' + t[1] : 'not in the other log') : null },
                     h('td', {}, k), h('td', {}, v)));
    });
    facts.append(table);
    box.append(facts);
    if (binned) {
      const picture = h('div', { class: 'picture' }, grid(p));
      const used = p.binBytes || 0;
      if (gmem) {
        const share = used / gmem;
        picture.append(h('div', {}, 'GMEM: one bin uses ' + bytes(used) + ' of ' + bytes(gmem) +
                         ' (' + (100 * share).toFixed(0) + '%)'));
        const bar = h('div', { class: 'gmem' + (share > 1 ? ' over' : ''), 'data-share': share.toFixed(3) },
                      h('div', { style: 'width:' + Math.min(100, 100 * share).toFixed(1) + '%' }));
        picture.append(bar);
      } else if (used) {
        picture.append(h('div', {}, 'One bin: ' + bytes(used) + ' (no GMEM budget in the log)'));
      }
      picture.append(h('div', { class: 'legend' }, h('span', { style: 'background:#f4a261' }), 'loads',
                       h('span', { style: 'background:#a8dadc' }), 'loads nothing',
                       h('span', { style: 'background:#fff;border:2px solid #1d3557' }), 'stores',
                       h('span', { style: 'background:#fff;border:1px dashed #999' }), 'stores nothing'));
      box.append(picture);
    }
    if (two && other === null) box.classList.add('only');
    box.setAttribute('data-differences', differences);
    return { box: box, differences: differences };
  }

  function pane(r, f) {
    const { run, held } = runs[r];
    const div = h('div', { class: 'pane', 'data-run': r });
    if (two) div.append(h('h3', {}, run.name + ': ' + run.path));
    const frame = held.get(f);
    if (!frame && (!run.frameCount || f < run.firstNumber || f > run.lastNumber)) {
      div.setAttribute('data-held', '0');
      div.append(h('p', { class: 'none' }, run.frameCount ? 'The log\'s ' + run.frameCount + ' frames are numbered ' +
                    run.firstNumber + ' to ' + run.lastNumber + ': there is no frame ' + f + '.' : 'The log has no frames.'));
      return div;
    }
    if (!frame) {
      div.setAttribute('data-held', '0');
      div.append(h('p', { class: 'none' }, 'Frame ' + f + ' is not held on this page (its counts are in the ' +
                    'charts). The held frames are listed above; lum-binlog report --frames ' + f + '-' + f +
                    ' puts it in.'));
      return div;
    }
    div.setAttribute('data-held', '1');
    const d = frame.data;
    div.append(h('p', {}, 'Frame ' + f + ' (the ' + (frame.index + 1) + ordinal(frame.index + 1) + ' in the log): ' +
                 d.passes.length + (d.passes.length === 1 ? ' pass' : ' passes') +
                 (d.passCount > d.passes.length ? ' held of ' + d.passCount : '') +
                 '; held as ' + frame.why.join(', ') + '.' +
                 (d.gmemBytes ? ' GMEM budget ' + bytes(d.gmemBytes) + '.' : '')));
    // The same frame of the other log, for the differences.
    const otherRun = two ? runs[1 - r].held.get(f) : null;
    let differences = 0;
    // What came between passes (resolves, copies, flushes that ended none):
    // after the passes begun before it.
    const events = d.events || [];
    const eventLine = e => h('div', { class: 'event', 'data-event': e.kind },
        e.kind === 'flush' ? 'flush (' + e.reason + ')' :
        e.kind + ' from ' + (e.source.type || 'memory') + ' ' + e.source.object + ' to ' +
        (e.destination.type || 'memory') + ' ' + e.destination.object +
        (e.pass !== null ? ', inside pass ' + (e.pass + 1) : ''));
    events.filter(e => e.after === 0).forEach(e => div.append(eventLine(e)));
    d.passes.forEach((p, i) => {
      const other = two ? (otherRun ? (otherRun.data.passes[i] || null) : undefined) : undefined;
      const b = passBox(p, i, d.gmemBytes, other, r);
      differences += b.differences + (other === null ? 1 : 0);
      div.append(b.box);
      events.filter(e => e.after === i + 1).forEach(e => div.append(eventLine(e)));
    });
    if (d.eventCount > events.length)
      div.append(h('div', { class: 'event none' }, (d.eventCount - events.length) + ' more resolves, copies or flushes, not held'));
    if (otherRun && otherRun.data.passes.length > d.passes.length)
      ++differences;
    div.setAttribute('data-passes', d.passes.length);
    div.setAttribute('data-differences', differences);
    if (two && otherRun)
      div.insertBefore(h('p', { class: differences ? 'differs' : '' }, differences ?
          differences + (differences === 1 ? ' difference' : ' differences') + ' from ' + runs[1 - r].run.name + ' (marked)' : 'The same as ' + runs[1 - r].run.name + '.'),
          div.children[two ? 2 : 1]);
    return div;
  }

  function show(f) {
    f = Math.round(Number(f));
    if (!isFinite(f)) return;
    current = f;
    field.value = f;
    panes.replaceChildren(...fv.runs.map((_, r) => pane(r, f)));
    view.setAttribute('data-frame', String(f));
    document.getElementById('frame-prev').disabled = !heldFrames.some(x => x < f);
    document.getElementById('frame-next').disabled = !heldFrames.some(x => x > f);
    if (location.hash !== '#frame=' + f) history.replaceState(null, '', '#frame=' + f);
  }
  document.getElementById('frame-prev').addEventListener('click', () => {
    const before = heldFrames.filter(x => x < current);
    if (before.length) show(before[before.length - 1]);
  });
  document.getElementById('frame-next').addEventListener('click', () => {
    const after = heldFrames.find(x => x > current);
    if (after !== undefined) show(after);
  });
  field.addEventListener('change', () => show(field.value));
  window.addEventListener('hashchange', () => {
    const m = /^#frame=(\d+)$/.exec(location.hash);
    if (m && Number(m[1]) !== current) show(m[1]);
  });

  // Which frames the page holds, and why; the outliers as links.
  const heldList = document.getElementById('frame-held');
  fv.runs.forEach((run, r) => {
    const p = h('p', { class: 'held', 'data-run': r, 'data-held-frames': run.held.length },
                (two ? run.name + ': ' : '') + 'the page holds the passes of ' + run.held.length + ' of the ' +
                run.frameCount + ' frames (' + bytes(run.bytes) + ' of the frame data budget of ' + bytes(fv.budget) + '): ');
    run.held.forEach((x, i) => {
      if (i) p.append(', ');
      p.append(frameLink(x.frame), ' (' + x.why.join(', ') + ')');
    });
    if (run.note) p.append(h('span', { class: 'none' }, ' ' + run.note));
    heldList.append(p);
    if (!run.outliers.length) return;
    const t = h('table', { class: 'counts outliers', 'data-run': r },
                h('tr', {}, h('td', {}, two ? run.name : ''), h('td', { class: 'n' }, 'min'), h('td', {}, 'in frame'),
                  h('td', { class: 'n' }, 'mean'), h('td', { class: 'n' }, 'max'), h('td', {}, 'in frame')));
    for (const o of run.outliers)
      t.append(h('tr', {}, h('td', {}, o.metric + ' per frame'), h('td', { class: 'n' }, o.min),
                 h('td', {}, frameLink(o.minFrame)), h('td', { class: 'n' }, o.mean.toFixed(1)),
                 h('td', { class: 'n' }, o.max), h('td', {}, frameLink(o.maxFrame))));
    document.getElementById('frame-outliers').append(t);
  });

  // A point of a per-frame chart: the first held frame among those it covers,
  // else its first frame.
  window.lumFrameView = {
    point: function (firstIndex, count, firstNumber) {
      const inside = heldIndexes.find(x => x.index >= firstIndex && x.index < firstIndex + count);
      show(inside !== undefined ? inside.frame : firstNumber);
      view.scrollIntoView();
    },
    show: show
  };
  // A page opened at a frame (report.html#frame=N) opens at the view.
  const m = /^#frame=(\d+)$/.exec(location.hash);
  show(m ? m[1] : heldFrames.length ? heldFrames[0] : 1);
  if (m) view.scrollIntoView();
  view.setAttribute('data-ready', '1');
})();
)js";

}  // namespace lumlog
