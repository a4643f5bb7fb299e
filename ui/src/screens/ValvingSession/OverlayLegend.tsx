const ITEMS: ReadonlyArray<[string, string]> = [
  ["target", "var(--target)"],
  ["suggested (predicted)", "var(--suggested)"],
  ["measured", "var(--measured)"],
];

/** What the three overlaid curves are. */
export function OverlayLegend() {
  return (
    <div className="overlay-legend">
      {ITEMS.map(([text, color]) => (
        <span key={text} className="overlay-legend-item">
          <span className="legend-dot" style={{ background: color }} />
          {text}
        </span>
      ))}
    </div>
  );
}
