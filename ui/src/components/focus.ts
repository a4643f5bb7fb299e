// Where the focus goes when the control that has it disappears (a closed panel, a removed row):
// a browser leaves it on the page's body, and the next Tab would start from the top or leave
// the page. A screen asks for the place a keyboard user would continue at, and the focus goes
// there once the change is drawn.

import { useCallback, useEffect, useLayoutEffect, useReducer, useRef, type RefObject } from "react";

/** The focus is nowhere a user put it: on the body, or on a control no longer in the page. */
function focusLost(): boolean {
  const active = document.activeElement;
  return active === null || active === document.body || !active.isConnected;
}

const CONTROLS = "button, input, select, textarea, a[href], [tabindex]";

/**
 * The mark (`data-removes-stored`) of a control that removes stored data at once, without a
 * question (a vehicle's "del"). The focus that the page moves never lands on one: after such a
 * removal a second press of the same key would remove the next record too, with no word between.
 * Every helper below passes over marked controls; a user still reaches them with Tab.
 */
export const REMOVES_STORED = "data-removes-stored";
const MARKED = `[${REMOVES_STORED}]`;

/** Spread on a control that removes stored data at once: `<button {...removesStored} …>`. */
export const removesStored: Readonly<Record<typeof REMOVES_STORED, "">> = { [REMOVES_STORED]: "" };

/** Whether the page may move the focus onto `el`: it does not remove stored data. */
function safeTarget(el: Element | null | undefined): Element | null {
  return el && !el.matches(MARKED) ? el : null;
}

/**
 * The first control inside `within` that Tab reaches and that takes input now, passing over any
 * that removes stored data; null when none.
 */
export function firstControl(within: Element | null | undefined): HTMLElement | null {
  if (!within) return null;
  for (const el of within.querySelectorAll<HTMLElement>(CONTROLS)) {
    if (el.tabIndex >= 0 && !el.matches(":disabled") && safeTarget(el)) return el;
  }
  return null;
}

/**
 * `moveFocus(find)`: once the component has drawn what changed, the focus goes to what `find`
 * gives, if it is lost by then. A target that is not there yet or disabled (a button waiting for
 * a call to end) is looked for again after each later drawing, until it takes the focus or the
 * user has put the focus somewhere.
 */
export function useFocusMove(): (find: () => Element | null | undefined) => void {
  return useFocusRequest(false);
}

/**
 * `focusOpened(find)`: as `moveFocus`, for a panel a control opens beside it (an editor opened from
 * a list's row): the focus goes to what `find` gives also while it is still on the control that
 * asked, so a keyboard user goes on in the panel, not from the row far from it.
 */
export function useFocusOpened(): (find: () => Element | null | undefined) => void {
  return useFocusRequest(true);
}

function useFocusRequest(fromAsker: boolean): (find: () => Element | null | undefined) => void {
  const wanted = useRef<{ find: () => Element | null | undefined; asker: Element | null } | null>(null);
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    const want = wanted.current;
    if (!want) return;
    if (!focusLost() && document.activeElement !== want.asker) {
      wanted.current = null;
      return;
    }
    const target = want.find();
    if (target instanceof HTMLElement && !target.matches(":disabled")) {
      target.focus();
      wanted.current = null;
    }
  });
  return useCallback(
    (find) => {
      wanted.current = { find, asker: fromAsker ? document.activeElement : null };
      redraw();
    },
    [fromAsker],
  );
}

/**
 * The control (`selector`) of the row now at `index` among the rows inside `within`, as after a
 * removal the next row takes the removed one's place; else `fallback` (the list's "+ …" button).
 * For rows of an editor whose removal takes nothing stored (a shim, an added load, a tube): their
 * "✕" may take the focus. A control that removes stored data never does: then `fallback`.
 */
export function rowControlOr(within: Element | null | undefined, selector: string, index: number, fallback: Element | null): Element | null {
  return safeTarget(index >= 0 ? within?.querySelectorAll(selector)[index] : undefined) ?? fallback;
}

/**
 * Where the focus goes after the row at `index` of the rows `rowSelector` inside `within` was
 * removed together with what it stored: the first control of the row now at `index` (the next
 * row, which took its place), else of the row before it (the removed row was the last), else
 * `fallback` (the list's "+ …" button, once no row is left). Never a control that removes stored
 * data (`removesStored`), so pressing the same key again removes nothing more.
 */
export function nextRowFirstControlOr(
  within: Element | null | undefined,
  rowSelector: string,
  index: number,
  fallback: Element | null,
): Element | null {
  const rows = within ? Array.from(within.querySelectorAll(rowSelector)) : [];
  const at = Math.min(Math.max(index, 0), rows.length - 1);
  return (at >= 0 ? firstControl(rows[at]) : null) ?? safeTarget(fallback);
}

/**
 * A button disabled while the action it started runs keeps its place: a browser may drop the
 * focus from a disabled control, and then the button gets it back once it is enabled again.
 */
export function useFocusKept(button: RefObject<HTMLElement | null>, disabled: boolean): void {
  const hadFocus = useRef(false);
  // Before the browser next draws, the control just disabled still has the focus if it had it.
  useLayoutEffect(() => {
    const el = button.current;
    if (disabled) {
      hadFocus.current = el !== null && document.activeElement === el;
      return;
    }
    if (hadFocus.current && el && focusLost()) el.focus();
    hadFocus.current = false;
  }, [button, disabled]);
}

/** The box around `els` together, in the window's coordinates; their empty boxes (not drawn) left out, but the first's. */
function around(els: readonly [Element, ...Element[]]): { top: number; bottom: number; left: number; right: number } {
  const [first, ...rest] = els.map((e) => e.getBoundingClientRect());
  const rects = [first, ...rest.filter((r) => r.width > 0 || r.height > 0)];
  return {
    top: Math.min(...rects.map((r) => r.top)),
    bottom: Math.max(...rects.map((r) => r.bottom)),
    left: Math.min(...rects.map((r) => r.left)),
    right: Math.max(...rects.map((r) => r.right)),
  };
}

/**
 * How far a box whose view runs from `from` to `to` must scroll for `start`..`end` to lie inside it:
 * the least that does, none when it does already. What is longer than the view shows its start.
 */
function least(start: number, end: number, from: number, to: number): number {
  if (start < from || end - start > to - from) return start - from;
  return end > to ? end - to : 0;
}

/**
 * Scrolls each box around `el` that scrolls, from the innermost out, and then the window, each
 * no further than it takes for `el` and `along` (its label, its reason) to be whole in its view.
 * Where they do not fit together, `el` alone is brought in.
 */
function reveal(el: Element, along: readonly Element[]): void {
  const shown: [Element, ...Element[]] = [el, ...along.filter((a) => a.isConnected)];
  const bring = (from: number, to: number, fromX: number, toX: number): [number, number] => {
    const all = around(shown);
    const own = el.getBoundingClientRect();
    const [top, bottom] = all.bottom - all.top <= to - from ? [all.top, all.bottom] : [own.top, own.bottom];
    const [left, right] = all.right - all.left <= toX - fromX ? [all.left, all.right] : [own.left, own.right];
    return [least(left, right, fromX, toX), least(top, bottom, from, to)];
  };
  for (let box = el.parentElement; box; box = box.parentElement) {
    if (box === document.scrollingElement || box === document.body) continue;
    const style = getComputedStyle(box);
    if (style.overflowX === "visible" && style.overflowY === "visible") continue;
    const b = box.getBoundingClientRect();
    const top = b.top + box.clientTop;
    const left = b.left + box.clientLeft;
    const [x, y] = bring(top, top + box.clientHeight, left, left + box.clientWidth);
    box.scrollTop += y;
    box.scrollLeft += x;
  }
  const [x, y] = bring(0, window.innerHeight, 0, window.innerWidth);
  if (x !== 0 || y !== 0) window.scrollBy(x, y);
}

/**
 * The focus goes to `el`, which is brought into view together with `along` (a field's label and
 * what it tells under itself) if any of them is out of view: each box that scrolls around them
 * scrolls no further than it takes, so the page moves as little as it can under the tuner's eyes.
 */
export function focusInView(el: HTMLElement | null | undefined, along: readonly Element[] = []): void {
  if (!el?.isConnected) return;
  el.focus({ preventScroll: true });
  reveal(el, along);
}
