// The accessible name of every control a user can reach in a part of the page, computed as
// assistive technology does for what the page uses: aria-labelledby, aria-label, the labels
// of a form control (label[for] or a wrapping label), the text of a button, then the title
// and the placeholder. Shared by the screen tests under jsdom and the end-to-end scripts,
// which run it in the window's own page (so it is one function that uses nothing around it).

export interface NamedControl {
  /** The element as a short description: tag, type or role, and class. */
  control: string;
  /** Its accessible name, white space collapsed; empty when it has none. */
  name: string;
}

export function controlNames(root: ParentNode): NamedControl[] {
  const WIDGET_ROLES = ["button", "checkbox", "combobox", "link", "menuitem", "option", "radio", "slider", "spinbutton", "switch", "tab", "textbox"];
  const selector = ["button", "input", "select", "textarea", "a[href]", ...WIDGET_ROLES.map((r) => `[role="${r}"]`)].join(",");
  const squeeze = (text: string) => text.replace(/\s+/g, " ").trim();
  // A label's text without the text of the controls inside it (a select's options, say).
  const ownText = (node: Node, control: Element): string => {
    if (node === control) return "";
    if (node.nodeType === 3) return node.textContent ?? "";
    if (node.nodeType !== 1) return "";
    const el = node as Element;
    if (el.matches("select, textarea, input")) return "";
    return Array.from(el.childNodes)
      .map((c) => ownText(c, control))
      .join("");
  };
  const nameOf = (el: Element): string => {
    const doc = el.ownerDocument;
    const labelledBy = el.getAttribute("aria-labelledby");
    if (labelledBy) {
      const text = labelledBy
        .split(/\s+/)
        .map((id) => doc.getElementById(id)?.textContent ?? "")
        .join(" ");
      if (squeeze(text)) return squeeze(text);
    }
    const label = el.getAttribute("aria-label");
    if (label && squeeze(label)) return squeeze(label);
    const labels = (el as HTMLInputElement).labels;
    if (labels && labels.length > 0) {
      const text = Array.from(labels)
        .map((l) => ownText(l, el))
        .join(" ");
      if (squeeze(text)) return squeeze(text);
    }
    if (el.matches("button, a[href], [role]")) {
      const text = squeeze(el.textContent ?? "");
      if (text) return text;
    }
    if (el.matches('input[type="button"], input[type="submit"]')) {
      const value = squeeze((el as HTMLInputElement).value);
      if (value) return value;
    }
    return squeeze(el.getAttribute("title") ?? "") || squeeze(el.getAttribute("placeholder") ?? "");
  };
  // Out of reach: hidden from assistive technology, or not drawn at all (where the page is
  // laid out; jsdom draws nothing and has no checkVisibility).
  const reachable = (el: Element) =>
    !el.closest('[aria-hidden="true"], [hidden]') &&
    !el.matches('input[type="hidden"]') &&
    (typeof (el as HTMLElement).checkVisibility !== "function" || (el as HTMLElement).checkVisibility({ visibilityProperty: true }));
  const describe = (el: Element) =>
    [el.tagName.toLowerCase(), el.getAttribute("type") ?? el.getAttribute("role") ?? "", el.getAttribute("class") ?? ""].filter((p) => p).join(" ");
  return Array.from(root.querySelectorAll(selector))
    .filter(reachable)
    .map((el) => ({ control: describe(el), name: nameOf(el) }));
}

/** What is wrong with the names of `controls`: each control without one, and each name shared, with who shares it. */
export function nameProblems(controls: readonly NamedControl[]): string[] {
  const problems = controls.filter((c) => c.name === "").map((c) => `no name: ${c.control}`);
  const byName = new Map<string, string[]>();
  for (const c of controls) {
    if (c.name === "") continue;
    const key = c.name.toLowerCase();
    byName.set(key, [...(byName.get(key) ?? []), c.control]);
  }
  for (const [name, sharing] of byName) if (sharing.length > 1) problems.push(`"${name}" names ${sharing.length}: ${sharing.join(" | ")}`);
  return problems;
}
