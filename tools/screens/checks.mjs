// The in-page checks of the screenshot walk (walk.mjs): scripts run in the window at each
// screenshot and at each stop of the keyboard's tour.

// In-page helpers of the checks below. `shownPart(el)`: how much of a control shows, clipped
// by the window and every scroll area around it; whether a fixed or sticky bar lies over it
// (overlays that take most of the window, a dialog's backdrop say, do not count as bars); and
// whether the window's edge or a scroll area cuts it off at the side. Colours come in any CSS
// form (oklch too): a canvas turns them into sRGB bytes; `effBg` composites the backgrounds
// under an element down to an opaque one.
export const PAGE_HELPERS = `
  const nameOf = (el) => (el.getAttribute('aria-label') || el.innerText || el.title || el.placeholder || el.value || el.id || el.tagName)
    .toString().trim().replace(/\\s+/g, ' ').slice(0, 60);
  const barOver = (hit, el) => {
    for (let e = hit; e && e !== document.body; e = e.parentElement) {
      const pos = getComputedStyle(e).position;
      if (pos !== 'fixed' && pos !== 'sticky') continue;
      if (e.contains(el)) return null;
      const r = e.getBoundingClientRect();
      if (r.width * r.height > 0.6 * innerWidth * innerHeight) return null;
      return e;
    }
    return null;
  };
  const shownPart = (el) => {
    const r = el.getBoundingClientRect();
    let top = Math.max(r.top, 0), bottom = Math.min(r.bottom, innerHeight);
    let left = Math.max(r.left, 0), right = Math.min(r.right, innerWidth);
    let cutBy = r.left < -1 || r.right > innerWidth + 1 ? "the window's edge" : null;
    for (let a = el.parentElement; a && a !== document.documentElement; a = a.parentElement) {
      const cs = getComputedStyle(a);
      const c = a.getBoundingClientRect();
      if (cs.overflowY !== 'visible') { top = Math.max(top, c.top); bottom = Math.min(bottom, c.bottom); }
      if (cs.overflowX !== 'visible') {
        if (!cutBy && (r.left < c.left - 1 || r.right > c.right + 1)) cutBy = 'the edge of ' + nameOf(a).slice(0, 30);
        left = Math.max(left, c.left); right = Math.min(right, c.right);
      }
    }
    if (bottom - top < 1 || right - left < 1) return { shown: 0, coveredBy: null, cutBy: null };
    let coveredBy = null;
    const x = (left + right) / 2;
    for (const f of [0.25, 0.5, 0.75]) {
      const hit = document.elementFromPoint(x, top + (bottom - top) * f);
      if (!hit || el.contains(hit) || hit.contains(el)) continue;
      const bar = barOver(hit, el);
      if (bar) { coveredBy = nameOf(bar).slice(0, 40); break; }
    }
    return { shown: Math.round(((bottom - top) / r.height) * 100) / 100, coveredBy, cutBy };
  };
  const ctx = document.createElement('canvas').getContext('2d', { willReadFrequently: true });
  const rgb = (c) => { ctx.clearRect(0, 0, 1, 1); ctx.fillStyle = '#000'; ctx.fillStyle = c; ctx.fillRect(0, 0, 1, 1);
    const d = ctx.getImageData(0, 0, 1, 1).data; return [d[0], d[1], d[2], d[3] / 255]; };
  const lum = ([r, g, b]) => { const f = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); }; return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b); };
  const ratioOf = (p, q) => { const a = lum(p), b = lum(q); return Math.round(((Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05)) * 100) / 100; };
  const over = (top, under) => { const a = top[3]; return [0, 1, 2].map((i) => top[i] * a + under[i] * (1 - a)).concat(1); };
  const effBg = (el, own) => {
    const layers = own ? [own] : [];
    for (let e = el; e; e = e.parentElement) {
      const c = rgb(getComputedStyle(e).backgroundColor);
      if (c[3] > 0) layers.push(c);
      if (c[3] >= 0.99) break;
    }
    let out = [255, 255, 255, 1];
    for (const c of layers.reverse()) out = over(c, out);
    return out;
  };
  // A focused control's ring: its outline and the hard-edged layers of its box shadow (no
  // offset, no blur: a ring, not a drop shadow). \`ratio\`: the best layer's contrast against what
  // it is drawn on (the area around the control, or the control itself for an inset ring);
  // \`reach\`: how far the ring reaches out of the control's box.
  const splitTop = (s) => { const parts = []; let depth = 0, cur = '';
    for (const ch of s) { if (ch === '(') depth++; if (ch === ')') depth--;
      if (ch === ',' && depth === 0) { parts.push(cur); cur = ''; } else cur += ch; }
    return parts.concat(cur).map((p) => p.trim()).filter((p) => p); };
  const ringOf = (el) => {
    const cs = getComputedStyle(el);
    const layers = [];
    const ow = parseFloat(cs.outlineWidth) || 0, oo = parseFloat(cs.outlineOffset) || 0;
    if (cs.outlineStyle !== 'none' && ow > 0) layers.push({ color: cs.outlineColor, inset: oo + ow <= 0, reach: Math.max(0, oo + ow) });
    if (cs.boxShadow && cs.boxShadow !== 'none')
      for (const part of splitTop(cs.boxShadow)) {
        const color = (part.match(/[a-z-]+\\([^()]*\\)|#[0-9a-f]{3,8}\\b/i) || [null])[0]
          || part.replace(/\\binset\\b/, '').replace(/-?[\\d.]+px/g, '').trim() || 'currentcolor';
        const len = (part.replace(color, '').match(/-?[\\d.]+px/g) || []).map(parseFloat);
        const [x = 0, y = 0, blur = 0, spread = 0] = len;
        if (x !== 0 || y !== 0 || blur !== 0 || spread <= 0) continue;
        const inset = /\\binset\\b/.test(part);
        layers.push({ color: color.toLowerCase() === 'currentcolor' ? cs.color : color, inset, reach: inset ? 0 : spread });
      }
    // A control drawn see-through (it and what holds it) draws its ring so too.
    let opacity = 1;
    for (let e = el; e; e = e.parentElement) opacity *= parseFloat(getComputedStyle(e).opacity);
    const seen = layers.map((l) => { const c = rgb(l.color); c[3] *= opacity; if (c[3] < 0.05) return null;
      const under = effBg(l.inset ? el : el.parentElement || el); return ratioOf(over(c, under), under); }).filter((r) => r !== null);
    return { ratio: seen.length ? Math.max(...seen) : null, reach: Math.max(0, ...layers.map((l) => l.reach)) };
  };
  // Where a control with its ring (reach pixels around it) is cut: by the window, or by a
  // scroll or clipping area around it (only those that clip it: an absolutely placed control
  // escapes areas inside its containing block, a fixed one all but a transformed ancestor's).
  const areaName = (a) => a.getAttribute('aria-label') || (a.getAttribute('role') === 'dialog' ? 'the dialog' : a.getAttribute('role'))
    || a.tagName.toLowerCase() + '.' + String(a.className || '').split(/\\s+/).filter((c) => /^(overflow|page-scroll|max-h|flex-1)/.test(c)).join('.');
  const ringCut = (el, reach) => {
    const r = el.getBoundingClientRect();
    const box = { top: r.top - reach, bottom: r.bottom + reach, left: r.left - reach, right: r.right + reach };
    const cuts = [];
    const against = (c, name, ys, xs) => {
      const sides = [];
      if (ys && c.top - box.top > 0.5) sides.push('top by ' + Math.round(c.top - box.top) + ' px');
      if (ys && box.bottom - c.bottom > 0.5) sides.push('bottom by ' + Math.round(box.bottom - c.bottom) + ' px');
      if (xs && c.left - box.left > 0.5) sides.push('left by ' + Math.round(c.left - box.left) + ' px');
      if (xs && box.right - c.right > 0.5) sides.push('right by ' + Math.round(box.right - c.right) + ' px');
      if (sides.length) cuts.push(name + ' (' + sides.join(', ') + ')');
    };
    let pos = getComputedStyle(el).position;
    for (let a = el.parentElement; a && a !== document.documentElement; a = a.parentElement) {
      const cs = getComputedStyle(a);
      const transformed = cs.transform !== 'none' || cs.filter !== 'none' || /paint|strict|content/.test(cs.contain);
      if (pos === 'fixed' && !transformed) continue;
      if (pos === 'absolute' && cs.position === 'static' && !transformed) continue;
      pos = cs.position;
      if (cs.overflowX === 'visible' && cs.overflowY === 'visible') continue;
      const c = a.getBoundingClientRect();
      const top = c.top + a.clientTop, left = c.left + a.clientLeft;
      against({ top, left, bottom: top + a.clientHeight, right: left + a.clientWidth }, areaName(a), cs.overflowY !== 'visible', cs.overflowX !== 'visible');
    }
    against({ top: 0, left: 0, bottom: innerHeight, right: innerWidth }, 'the window', true, true);
    return cuts;
  };
  // The focused control: its ring's contrast and where it or its ring is cut off.
  // A ring (or a control) that is still fading in is measured as it ends.
  const focusLook = (el) => {
    if (typeof CSSTransition === 'function')
      for (const a of document.getAnimations()) if (a instanceof CSSTransition && a.playState === 'running') a.finish();
    const ring = ringOf(el);
    return { ringRatio: ring.ratio, cut: ringCut(el, ring.reach) };
  };
`;

// Run in the page at each screenshot: what hides below the fold, what is clipped or sticks
// out, how many primary buttons show, and text with too little contrast.
export const LAYOUT_CHECKS =
  PAGE_HELPERS +
  `
  const visible = (el) => { const r = el.getBoundingClientRect(); const cs = getComputedStyle(el);
    return r.width > 0 && r.height > 0 && cs.visibility !== 'hidden' && cs.display !== 'none' && parseFloat(cs.opacity) > 0.05; };
  const label = (el) => (el.getAttribute('aria-label') || el.innerText || el.id || el.className || el.tagName).toString().trim().replace(/\\s+/g, ' ').slice(0, 60);
  const out = { viewport: [innerWidth, innerHeight], scrollers: [], pageScroll: null, overflowX: [], clipped: [], primary: [], lowContrast: [], cutOff: [], tableScroll: [], navCurrent: [], navProblems: [] };
  const se = document.scrollingElement;
  if (se && se.scrollHeight > innerHeight + 2) out.pageScroll = se.scrollHeight - innerHeight;
  const all = [...document.querySelectorAll('body *')];
  for (const el of all) {
    if (!visible(el)) continue;
    const cs = getComputedStyle(el);
    if (/(auto|scroll)/.test(cs.overflowY) && el.scrollHeight > el.clientHeight + 4 && el.clientHeight > 40)
      out.scrollers.push({ el: label(el), hidden: el.scrollHeight - el.clientHeight - el.scrollTop });
    const r = el.getBoundingClientRect();
    if (r.right > innerWidth + 1 && r.width < 4000 && out.overflowX.length < 8) out.overflowX.push({ el: label(el), right: Math.round(r.right) });
    if (cs.overflowX === 'hidden' && cs.textOverflow !== 'ellipsis' && el.scrollWidth > el.clientWidth + 2 && el.innerText && el.children.length === 0 && out.clipped.length < 8)
      out.clipped.push({ el: label(el), by: el.scrollWidth - el.clientWidth });
  }
  const probe = document.createElement('div'); probe.className = 'bg-primary'; document.body.appendChild(probe);
  const primaryBg = getComputedStyle(probe).backgroundColor; probe.remove();
  for (const b of document.querySelectorAll('button, a')) {
    if (!visible(b)) continue;
    const r = b.getBoundingClientRect();
    if (r.bottom < 0 || r.top > innerHeight) continue;
    if (getComputedStyle(b).backgroundColor === primaryBg) out.primary.push((b.innerText || b.getAttribute('aria-label') || '').trim().slice(0, 40));
  }
  const bgOf = (el) => { for (let e = el; e; e = e.parentElement) { const cs = getComputedStyle(e); const c = rgb(cs.backgroundColor); if (c[3] > 0.5) return c; if (cs.backgroundImage !== 'none') return null; } return rgb(getComputedStyle(document.body).backgroundColor); };
  for (const el of all) {
    if (out.lowContrast.length >= 10) break;
    if (!visible(el) || el.closest('svg')) continue;
    const own = [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim());
    if (!own) continue;
    const r = el.getBoundingClientRect();
    if (r.bottom < 0 || r.top > innerHeight) continue;
    const cs = getComputedStyle(el); const fg = rgb(cs.color); const bg = bgOf(el);
    if (!bg || fg[3] < 0.3) continue;
    const a = lum(fg), b = lum(bg); const ratio = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
    const large = parseFloat(cs.fontSize) >= 24 || (parseFloat(cs.fontSize) >= 18.6 && Number(cs.fontWeight) >= 700);
    if (ratio < (large ? 3 : 4.5)) out.lowContrast.push({ text: el.textContent.trim().slice(0, 40), ratio: Math.round(ratio * 100) / 100 });
  }

  // Controls cut off at the side or lying under a fixed or sticky bar. With a dialog open,
  // only its own controls count (the page behind it is inert).
  const layer = [...document.querySelectorAll('[role=dialog], [role=alertdialog]')].find(visible) || document.body;
  const CONTROLS = 'button, a[href], input:not([type=hidden]), textarea, select, [role=switch], [role=combobox], [role=tab], [tabindex]:not([tabindex="-1"])';
  for (const el of layer.querySelectorAll(CONTROLS)) {
    if (out.cutOff.length >= 10) break;
    if (!visible(el) || el.getBoundingClientRect().width <= 2 || el.getBoundingClientRect().height <= 2) continue;
    const p = shownPart(el);
    if (p.shown === 0) continue;
    if (p.coveredBy) out.cutOff.push({ el: nameOf(el), by: 'under "' + p.coveredBy + '"' });
    else if (p.cutBy) out.cutOff.push({ el: nameOf(el), by: 'cut off by ' + p.cutBy });
  }
  // Tables wider than the area that holds them: they scroll sideways or are cut.
  for (const t of document.querySelectorAll('table')) {
    if (!visible(t)) continue;
    let a = t.parentElement;
    while (a && a !== document.body && getComputedStyle(a).overflowX === 'visible') a = a.parentElement;
    if (!a) continue;
    const extra = Math.round(t.getBoundingClientRect().width - a.clientWidth);
    const heads = [...t.querySelectorAll('th')].map((h) => h.innerText.trim()).filter((x) => x).slice(0, 3).join(', ');
    if (extra > 1) out.tableScroll.push({ table: heads, by: extra });
  }
  // The sidebar's current item: its indicator (background, a thick border or a drawn mark)
  // against its neighbours, at least 3:1; and no other item drawn as if it were current.
  const side = document.querySelector('aside[aria-label=Sidebar]');
  if (side && visible(side)) {
    const lists = [...side.querySelectorAll('nav ul, ul')].filter((u, i, all) => all.indexOf(u) === i);
    const entries = [];
    for (const ul of lists) {
      const items = [...ul.children].map((li) => li.querySelector('a, button')).filter((x) => x && visible(x));
      if (!items.length) continue;
      const base = effBg(ul);
      const bgs = items.map((it) => effBg(it));
      items.forEach((it, i) => {
        const marks = [bgs[i]];
        const cs = getComputedStyle(it);
        for (const sideName of ['Left', 'Right', 'Top', 'Bottom'])
          if (parseFloat(cs['border' + sideName + 'Width']) >= 2) marks.push(effBg(it, rgb(cs['border' + sideName + 'Color'])));
        for (const pseudo of ['::before', '::after']) {
          const ps = getComputedStyle(it, pseudo);
          if (ps.content !== 'none' && rgb(ps.backgroundColor)[3] > 0) marks.push(effBg(it, rgb(ps.backgroundColor)));
        }
        const others = [base, ...bgs.filter((_, j) => j !== i)];
        const stand = Math.max(...marks.map((m) => Math.min(...others.map((o) => ratioOf(m, o)))));
        const cur = it.getAttribute('aria-current');
        entries.push({ name: nameOf(it), current: !!cur && cur !== 'false', stand, inChats: !ul.closest('nav') });
      });
    }
    const current = entries.filter((e) => e.current);
    out.navCurrent = current.map((e) => ({ name: e.name, ratio: e.stand }));
    // The open chat is the current item on the chat route only; elsewhere the page's own is.
    const onChat = location.pathname === '/chat' || location.pathname.startsWith('/chat/');
    const openChat = onChat ? current.find((e) => e.inChats) : undefined;
    for (const e of current) {
      if (openChat ? e !== openChat : e.inChats) continue;
      if (e.stand < 3) out.navProblems.push('the current item "' + e.name + '" stands out from its neighbours by ' + e.stand + ':1 (needs 3:1)');
    }
    const looks = entries.filter((e) => e.stand >= 3 && !(openChat ? e === openChat : e.current && !e.inChats));
    for (const e of looks)
      out.navProblems.push('"' + e.name + '" is drawn as if current (' + e.stand + ':1)' + (openChat ? ' while the open chat is "' + openChat.name + '"' : ''));
  }
  return out;`;

// Run in the page after an action (a key that acts: Enter, Space, Escape): true while the focus
// is on the document body (or nowhere), where keys do nothing and a person has lost their place.
export const FOCUS_LOST = `
  const el = document.activeElement;
  return !el || el === document.body || el === document.documentElement || !el.isConnected;`;
