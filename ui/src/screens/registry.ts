// Screens are found by folder: src/screens/<Component>/index.tsx, where
// <Component> is the `component` of a navigation entry (see nav.ts), e.g.
// src/screens/StackBuilder/index.tsx. The module exports the component under
// that name or as its default export. Nothing else has to be edited to add one.

import type { ComponentType } from "react";

type ScreenModule = Record<string, unknown>;

const modules = import.meta.glob<ScreenModule>("./*/index.tsx", { eager: true });

function folderOf(path: string): string {
  return path.split("/")[1];
}

const screens = new Map<string, ComponentType>();
for (const [path, mod] of Object.entries(modules)) {
  const name = folderOf(path);
  const component = (mod[name] ?? mod.default) as ComponentType | undefined;
  if (typeof component === "function" || (typeof component === "object" && component !== null)) {
    screens.set(name, component as ComponentType);
  }
}

/** The screen component of a navigation entry, or null while that screen does not exist yet. */
export function screenComponent(component: string): ComponentType | null {
  return screens.get(component) ?? null;
}
