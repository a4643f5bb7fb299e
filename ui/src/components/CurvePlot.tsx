import {
  CartesianGrid,
  Legend,
  Line,
  LineChart,
  ReferenceLine,
  ResponsiveContainer,
  Tooltip,
  XAxis,
  YAxis,
} from "recharts";
import {
  axisTick,
  buildChartModel,
  compKey,
  forceAxisTitle,
  rebKey,
  tooltipForce,
  tooltipHeading,
  velocityAxisTitle,
  type PlotLayer,
} from "./curveChart";

export type { PlotLayer } from "./curveChart";

export interface CurvePlotProps {
  layers: readonly PlotLayer[];
  units: string;
  height?: number;
}

export const EMPTY_PLOT_TEXT = "No curve yet — pick a vehicle + corner.";

const AXIS_TEXT = { fill: "#9aa0a6", fontSize: 11 };

/** Damping curves against shaft velocity: compression up, rebound down, with the zone lines. */
export function CurvePlot({ layers, units, height = 380 }: CurvePlotProps) {
  const model = buildChartModel(layers, units);
  if (!model) return <div className="plot-empty">{EMPTY_PLOT_TEXT}</div>;
  const { rows, zoneLines, maxV, velocityTicks, velocityUnit, forceUnit } = model;
  // recharts sorts legend and tooltip entries by name; keep the layers' drawing order instead.
  const series = model.layers.flatMap((l) => [compKey(l.name), rebKey(l.name)]);
  const inSeriesOrder = (item: { dataKey?: unknown }) => series.indexOf(String(item.dataKey));

  return (
    <ResponsiveContainer width="100%" height={height}>
      {/* No Tab stop: without its keyboard layer the chart is a picture with its texts, not an
          unnamed "application" that Tab stops at. */}
      <LineChart data={rows} margin={{ top: 8, right: 16, bottom: 18, left: 8 }} accessibilityLayer={false}>
        <CartesianGrid stroke="#23262d" />
        <XAxis
          type="number"
          dataKey="v"
          domain={[0, maxV]}
          ticks={velocityTicks}
          tick={AXIS_TEXT}
          tickFormatter={axisTick}
          label={{ value: velocityAxisTitle(velocityUnit), position: "insideBottom", offset: -8, ...AXIS_TEXT }}
        />
        <YAxis
          type="number"
          domain={["auto", "auto"]}
          tick={AXIS_TEXT}
          label={{ value: forceAxisTitle(forceUnit), angle: -90, position: "insideLeft", ...AXIS_TEXT }}
        />
        <Tooltip
          contentStyle={{ background: "#16181d", border: "1px solid #2a2e36", fontSize: 12 }}
          labelStyle={{ color: "#e6e8eb" }}
          cursor={{ stroke: "#3a3f48" }}
          labelFormatter={(v) => tooltipHeading(v, velocityUnit)}
          formatter={(value, name) => [tooltipForce(value, forceUnit), name]}
          itemSorter={inSeriesOrder}
        />
        {/* Above the plot, so it never covers the velocity axis title. */}
        <Legend verticalAlign="top" align="right" wrapperStyle={{ fontSize: 11, paddingBottom: 6 }} itemSorter={inSeriesOrder} />
        {/* The zero line also pulls 0 into the force axis whatever the data. */}
        <ReferenceLine y={0} stroke="#3a3f48" ifOverflow="extendDomain" />
        {zoneLines.map((z) => (
          <ReferenceLine
            key={z.label}
            x={z.x}
            stroke={z.stroke}
            strokeDasharray="2 4"
            // Inside the plot area: a label above the top edge would be clipped by the 8 px margin.
            label={{
              value: z.label,
              position: z.position === "top" ? "insideTop" : "insideBottom",
              fill: z.labelColor,
              fontSize: 10,
            }}
          />
        ))}
        {model.layers.flatMap((layer) => {
          const dash = layer.dashed ? "5 4" : undefined;
          const common = {
            type: "monotone" as const,
            stroke: layer.color,
            strokeWidth: 2,
            strokeDasharray: dash,
            dot: false,
            isAnimationActive: false,
          };
          return [
            <Line key={`${layer.name}-comp`} dataKey={compKey(layer.name)} name={compKey(layer.name)} {...common} />,
            <Line
              key={`${layer.name}-reb`}
              dataKey={rebKey(layer.name)}
              name={rebKey(layer.name)}
              legendType="none"
              {...common}
            />,
          ];
        })}
      </LineChart>
    </ResponsiveContainer>
  );
}
