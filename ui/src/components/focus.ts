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

/** Whether the whole of `el` is inside the window and inside every box around it that clips or scrolls. */
function wholeInView(el: Element): boolean {
  const r = el.getBoundingClientRect();
  if (r.top < 0 || r.left < 0 || r.bottom > window.innerHeight || r.right > window.innerWidth) return false;
  for (let box = el.parentElement; box; box = box.parentElement) {
    const style = getComputedStyle(box);
    if (style.overflowX === "visible" && style.overflowY === "visible") continue;
    const b = box.getBoundingClientRect();
    const top = b.top + box.clientTop;
    const left = b.left + box.clientLeft;
    if (r.top < top || r.left < left || r.bottom > top + box.clientHeight || r.right > left + box.clientWidth) return false;
  }
  return true;
}

/**
 * The focus goes to `el`, which is brought into view if any of it is out of view: to the middle of
 * every box that scrolls around it, so the label above a field shows with it. A field in view
 * stays where it is, so the page does not jump under the tuner's eyes.
 */
export function focusInView(el: HTMLElement | null | undefined): void {
  if (!el?.isConnected) return;
  el.focus({ preventScroll: true });
  if (!wholeInView(el)) el.scrollIntoView({ block: "center", inline: "nearest" });
}
