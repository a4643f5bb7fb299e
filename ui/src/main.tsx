import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { api } from "./lib/api";
import { PageProvider, type Page } from "./state/PageContext";
import { createPageState } from "./state/pageState";
import "./styles.css";

// The page's one store, over the command layer that reaches the back end.
const page: Page = { store: createPageState(api), api };

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <PageProvider page={page}>
      <App />
    </PageProvider>
  </StrictMode>,
);
