// What the page announces: its live regions (role alert, or status for polite ones), each in the
// page before its first text, and the message node a telling puts in one.

/** Every live region of `role` in the document, empty ones included. */
export const regions = (role: "alert" | "status" = "alert") => Array.from(document.querySelectorAll<HTMLElement>(`[role="${role}"]`));

/** The texts of the regions of `role` that hold one now. */
export const announcedTexts = (role: "alert" | "status" = "alert") =>
  regions(role)
    .map((r) => r.textContent ?? "")
    .filter((t) => t !== "");

/** The one region of `role` that holds a text now, and the message node in it; fails unless exactly one does. */
export function announced(role: "alert" | "status" = "alert"): { region: HTMLElement; shown: HTMLElement } {
  const holding = regions(role).filter((r) => (r.textContent ?? "") !== "");
  if (holding.length !== 1) throw new Error(`${holding.length} ${role} regions hold a text: ${holding.map((r) => r.textContent).join(" | ")}`);
  const region = holding[0];
  return { region, shown: region.firstElementChild as HTMLElement };
}
