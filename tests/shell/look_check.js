// Looks at the page as it is drawn now and returns what a reader would trip over:
//   overflow  the document scrolls inside the window, or a box that cannot scroll was scrolled;
//   control   a shown control lies (partly) outside the window or is cut off by a box that
//             does not scroll, or sits in a scrolling box that is itself out of view or squeezed;
//   split     a list-and-detail layout whose panes do not sit side by side, or that scrolls
//             (or sits in a box that scrolls) instead of each pane scrolling on its own;
//   contrast  a text with less than 4.5:1 against the colour it is drawn on.
// Run by the look test through WebDriver as the body of a function; `arguments[0]` is the
// colour under the page (the window's background).
const base = arguments[0];
const W = window.innerWidth, H = window.innerHeight;
const problems = [];
const describe = (el) => {
  let s = el.tagName.toLowerCase();
  if (el.id) s += "#" + el.id;
  if (typeof el.className === "string" && el.className.trim()) s += "." + el.className.trim().split(/\s+/).join(".");
  const text = (el.innerText || el.getAttribute("aria-label") || el.getAttribute("placeholder") || "").trim();
  return text ? `${s} "${text.slice(0, 40).replace(/\s+/g, " ")}"` : s;
};
const shown = (el) => {
  const st = getComputedStyle(el);
  if (st.visibility !== "visible" || st.display === "none") return false;
  const r = el.getBoundingClientRect();
  return r.width > 1 && r.height > 1;
};
const round = (n) => Math.round(n);

// 1. The document itself does not scroll.
const doc = document.scrollingElement || document.documentElement;
if (doc.scrollHeight > H + 1 || doc.scrollWidth > W + 1)
  problems.push(`overflow: document ${doc.scrollWidth}x${doc.scrollHeight} in a ${W}x${H} window`);

// 2. Every shown control can be reached: whole inside the window and inside every box that
// clips without scrolling; inside a scrolling box it counts where that box is.
const scrolls = (st, axis) => /(auto|scroll)/.test(axis === "y" ? st.overflowY : st.overflowX);
const clips = (st) => st.overflowX !== "visible" || st.overflowY !== "visible";
const inside = (r, box, slack = 1) =>
  r.left >= box.left - slack && r.top >= box.top - slack && r.right <= box.right + slack && r.bottom <= box.bottom + slack;
const windowBox = { left: 0, top: 0, right: W, bottom: H };
const MIN_SCROLLER = 40;
const reported = new Set();

// A box that clips without scrolling shows its content from the top left; one moved by a
// scroll into view hides part of what it holds with no way back for the user.
for (const el of document.querySelectorAll("body *")) {
  const st = getComputedStyle(el);
  if (clips(st) && !/(auto|scroll)/.test(st.overflowX + st.overflowY) && (el.scrollTop > 0 || el.scrollLeft > 0))
    problems.push(`overflow: ${describe(el)} is scrolled by ${el.scrollLeft},${el.scrollTop} but cannot scroll (${el.scrollHeight} in ${el.clientHeight})`);
}
if (doc.scrollTop > 0 || doc.scrollLeft > 0) problems.push(`overflow: document scrolled by ${doc.scrollLeft},${doc.scrollTop}`);

function reachable(el) {
  let r = el.getBoundingClientRect();
  let what = describe(el);
  for (let a = el.parentElement; a && a !== document.documentElement && a !== document.body; a = a.parentElement) {
    const st = getComputedStyle(a);
    if (!clips(st)) continue;
    const ar = a.getBoundingClientRect();
    const scrollY = scrolls(st, "y") && a.scrollHeight > a.clientHeight + 1;
    const scrollX = scrolls(st, "x") && a.scrollWidth > a.clientWidth + 1;
    if (scrollY || scrollX) {
      if (scrollY && a.clientHeight < MIN_SCROLLER && !reported.has(a)) {
        reported.add(a);
        problems.push(`control: scrolling box ${describe(a)} squeezed to ${a.clientHeight}px`);
      }
      // Reachable by scrolling this box: from here on the box stands for the control.
      r = {
        left: scrollX ? ar.left : r.left,
        right: scrollX ? ar.right : r.right,
        top: scrollY ? ar.top : r.top,
        bottom: scrollY ? ar.bottom : r.bottom,
      };
      continue;
    }
    if (!inside(r, ar)) return `${what} cut off by ${describe(a)}`;
  }
  if (!inside(r, windowBox))
    return `${what} at ${round(r.left)},${round(r.top)}-${round(r.right)},${round(r.bottom)} outside the ${W}x${H} window`;
  return null;
}
const controls = "button, input, select, textarea, a[href], [role=switch], [role=tab], [tabindex]:not([tabindex='-1'])";
for (const el of document.querySelectorAll(controls)) {
  if (!shown(el) || el.closest(".visually-hidden")) continue;
  const why = reachable(el);
  if (why) problems.push("control: " + why);
}

// 3. A list-and-detail layout: panes side by side, each scrolling on its own.
for (const split of document.querySelectorAll(".split")) {
  if (!shown(split)) continue;
  const panes = [...split.children].filter(shown);
  const boxes = panes.map((p) => p.getBoundingClientRect());
  for (let i = 1; i < boxes.length; i++) {
    if (Math.abs(boxes[i].top - boxes[0].top) > 2 || boxes[i].left < boxes[i - 1].right - 1)
      problems.push(`split: ${describe(panes[i])} is not beside ${describe(panes[i - 1])}`);
  }
  for (let a = split; a && a !== document.body; a = a.parentElement) {
    if (scrolls(getComputedStyle(a), "y") && a.scrollHeight > a.clientHeight + 1)
      problems.push(`split: ${describe(a)} around the panes scrolls (${a.scrollHeight} in ${a.clientHeight})`);
  }
}

// 4. Contrast of every shown text against what is under it.
const parse = (c) => {
  const m = c.match(/rgba?\(([^)]+)\)/);
  if (!m) return null;
  const p = m[1].split(/[ ,/]+/).filter(Boolean).map(Number);
  return { r: p[0], g: p[1], b: p[2], a: p.length > 3 ? p[3] : 1 };
};
const over = (top, under) => ({
  r: top.r * top.a + under.r * (1 - top.a),
  g: top.g * top.a + under.g * (1 - top.a),
  b: top.b * top.a + under.b * (1 - top.a),
  a: 1,
});
// The colour an element is drawn on: its own and its ancestors' backgrounds, from the first
// opaque one down, blended over the window's background; and how much the opacity of the
// boxes in between fades the text.
function backdrop(el) {
  const layers = [];
  let fade = 1;
  for (let a = el; a; a = a.parentElement) {
    const st = getComputedStyle(a);
    const c = parse(st.backgroundColor);
    if (c && c.a >= 1) {
      layers.push(c);
      break;
    }
    fade *= Number(st.opacity);
    if (c && c.a > 0) layers.push(c);
  }
  let colour = parse(base);
  for (let i = layers.length - 1; i >= 0; i--) colour = over(layers[i], colour);
  return { colour, fade };
}
const lum = (c) => {
  const f = (v) => {
    v /= 255;
    return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * f(c.r) + 0.7152 * f(c.g) + 0.0722 * f(c.b);
};
const ratio = (a, b) => {
  const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
};
const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
const seen = new Set();
for (let n = walker.nextNode(); n; n = walker.nextNode()) {
  const el = n.parentElement;
  if (!el || seen.has(el) || !n.textContent.trim()) continue;
  seen.add(el);
  // Disabled controls are exempt, as are texts not drawn (hidden, clipped to nothing).
  if (!shown(el) || el.closest(".visually-hidden, [disabled], [aria-hidden=true], script, style")) continue;
  const range = document.createRange();
  range.selectNodeContents(n);
  const tr = range.getBoundingClientRect();
  if (tr.width < 1 || tr.height < 1) continue;
  const fg = parse(getComputedStyle(el).color);
  if (!fg) continue;
  const { colour: bg, fade } = backdrop(el);
  fg.a *= fade;
  const c = ratio(over(fg, bg), bg);
  if (c < 4.5) {
    const hex = (x) => "#" + [x.r, x.g, x.b].map((v) => round(v).toString(16).padStart(2, "0")).join("");
    problems.push(`contrast: ${c.toFixed(2)}:1 ${describe(el)} (${hex(over(fg, bg))} on ${hex(bg)})`);
  }
}
return { window: [W, H], problems };
