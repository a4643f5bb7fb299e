// @vitest-environment jsdom
// Every label on every screen names its control, so a click on it focuses the control and the
// control is found by the label's text.
import { cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { App } from "../src/App";
import { NAV_ITEMS } from "../src/nav";
import { mountInPage, testPage } from "./pageFixture";
import { PISTON } from "./pistonFixture";

afterEach(cleanup);

/** The labels of the document that name no control, by their text. */
const untied = () =>
  Array.from(document.querySelectorAll("label"))
    .filter((l) => l.control === null)
    .map((l) => l.textContent);

describe("labels", () => {
  it.each(NAV_ITEMS.map((n) => [n.id]))("on %s each name a control", (id) => {
    mountInPage(<App />, testPage({ ready: true, screen: id, pistons: [PISTON] }));
    expect(untied()).toEqual([]);
  });

  it("in the vehicle editor with the estimator open each name a control, by which the control is found", () => {
    mountInPage(<App />, testPage({ ready: true, screen: "vehicles", pistons: [PISTON] }));
    fireEvent.click(screen.getByRole("button", { name: "+ New vehicle" }));
    fireEvent.click(screen.getByRole("button", { name: "Guided unsprung estimator…" }));
    expect(document.querySelectorAll(".vl-editor label").length).toBeGreaterThan(20);
    expect(untied()).toEqual([]);
    expect(screen.getByRole<HTMLInputElement>("spinbutton", { name: "Wheelbase (in)" }).value).toBe("110");
    expect(screen.getByRole("textbox", { name: "Make" })).toBeTruthy();
    expect(screen.getByRole<HTMLInputElement>("slider", { name: "rock crawl (1.0)" }).value).toBe("1");
    // The two axles' forms share their labels; their controls are named by the axle.
    expect(
      ["front", "rear"].map((axle) => screen.getByRole<HTMLSelectElement>("combobox", { name: `${axle} motion ratio: direct or from angle` }).value),
    ).toEqual(["direct", "direct"]);
    expect(screen.getAllByText("Motion ratio").map((l) => (l as HTMLLabelElement).control?.getAttribute("aria-label"))).toEqual([
      "front motion ratio: direct or from angle",
      "rear motion ratio: direct or from angle",
    ]);
  });
});
