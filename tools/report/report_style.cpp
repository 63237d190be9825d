#include "report_style.h"

namespace zrsp_tool::report {

// Colours are variables: one set for light, one for dark screens; print
// always takes the light one, with the colours kept (print-color-adjust).
const char* const kReportCss = R"css(
:root {
  color-scheme: light dark;
  --bg: #ffffff; --fg: #1b1f24; --muted: #59636e; --line: #d0d7de; --panel: #f6f8fa;
  --segment: #8fb8de; --gap: #d1242f; --gap-band: rgba(209, 36, 47, 0.05);
  --bitrate: #2f6fb3; --bitrate-fill: rgba(47, 111, 179, 0.28); --fps: #8250df; --stated: #8c959f;
  --keys: #1a7f37; --audio: #bf8700; --hover: rgba(127, 127, 127, 0.16);
  --damaged: #d1242f; --recovered: #1a7f37; --dropped: #bc4c00; --lostBlocks: #8250df;
  --lostFrames: #cf222e; --skipped: #6e7781;
}
@media screen and (prefers-color-scheme: dark) {
  :root {
    --bg: #0d1117; --fg: #e6edf3; --muted: #9198a1; --line: #30363d; --panel: #161b22;
    --segment: #3b6ea5; --gap: #ff7b72; --gap-band: rgba(255, 123, 114, 0.07);
    --bitrate: #79c0ff; --bitrate-fill: rgba(121, 192, 255, 0.30); --fps: #d2a8ff; --stated: #6e7681;
    --keys: #3fb950; --audio: #e3b341; --hover: rgba(200, 200, 200, 0.14);
    --damaged: #ff7b72; --recovered: #3fb950; --dropped: #ffa657; --lostBlocks: #d2a8ff;
    --lostFrames: #ffa198; --skipped: #9198a1;
  }
}
* { box-sizing: border-box; }
body { margin: 0; padding: 1.2rem 1.5rem; background: var(--bg); color: var(--fg);
  font: 14px/1.45 system-ui, -apple-system, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif; }
h1 { font-size: 1.4rem; margin: 0 0 0.3rem; }
h2 { font-size: 1.1rem; margin: 1.4rem 0 0.5rem; }
p { margin: 0.2rem 0; }
.muted, footer { color: var(--muted); }
footer { margin-top: 1.2rem; font-size: 12px; }
table.summary { border-collapse: collapse; font-variant-numeric: tabular-nums; }
table.summary th, table.summary td { border: 1px solid var(--line); padding: 0.25rem 0.6rem; text-align: left; vertical-align: top; }
table.summary thead th { background: var(--panel); }
table.summary tbody th { font-weight: 600; background: var(--panel); white-space: nowrap; }
table.summary td.num { text-align: right; }
table.summary td.warn { color: var(--damaged); font-weight: 600; }
.name { overflow-wrap: anywhere; }
.legend { display: flex; flex-wrap: wrap; gap: 0.3rem 1.1rem; margin: 0.4rem 0 0.6rem; padding: 0; list-style: none; font-size: 13px; }
.legend li { display: flex; align-items: center; gap: 0.35rem; }
.legend svg { width: 16px; height: 16px; overflow: visible; }
svg.timeline { display: block; width: 100%; height: auto; font-size: 11px; background: var(--bg); }
svg text { fill: var(--fg); }
.tick { text-anchor: middle; fill: var(--muted); font-variant-numeric: tabular-nums; }
.axis-name { font-weight: 600; fill: var(--muted); }
.axis-line, .base { stroke: var(--line); stroke-width: 1; }
.grid { stroke: var(--line); stroke-width: 1; stroke-dasharray: 2 3; }
.break-band { fill: var(--panel); }
.break-stroke { stroke: var(--muted); stroke-width: 1.5; fill: none; }
.break-label { text-anchor: middle; fill: var(--muted); font-size: 10px; font-style: italic; }
.row-label { text-anchor: end; font-weight: 600; }
.row-scale { text-anchor: end; fill: var(--muted); font-size: 10px; }
.lane-name { font-weight: 700; font-size: 13px; }
.lane-about { fill: var(--muted); }
.none { fill: var(--muted); font-style: italic; }
.bucket { fill: transparent; }
.bucket:hover { fill: var(--hover); }
.gap-band { fill: var(--gap-band); pointer-events: none; }
.segment { fill: var(--segment); }
.gap-mark { fill: url(#gap-hatch); stroke: var(--gap); stroke-width: 1.2; }
.hatch { fill: var(--gap); }
.bitrate { fill: var(--bitrate-fill); stroke: var(--bitrate); stroke-width: 1.2; pointer-events: none; }
.fps { fill: none; stroke: var(--fps); stroke-width: 1.5; pointer-events: none; }
.stated-fps { stroke: var(--stated); stroke-width: 1; stroke-dasharray: 5 3; }
.keys { stroke: var(--keys); stroke-width: 2; fill: none; pointer-events: none; }
.key-count { fill: var(--keys); font-size: 9px; pointer-events: none; }
.audio { fill: var(--audio); }
.mark.damaged, .legend .damaged { fill: var(--damaged); }
.mark.recovered, .legend .recovered { fill: var(--recovered); }
.mark.dropped, .legend .dropped { fill: var(--dropped); }
.mark.lostBlocks, .legend .lostBlocks { fill: var(--lostBlocks); }
.mark.lostFrames, .legend .lostFrames { fill: var(--lostFrames); }
.mark.skipped, .legend .skipped { fill: var(--skipped); }
.mark { stroke: var(--bg); stroke-width: 0.8; }
.sw-segment { fill: var(--segment); } .sw-gap { fill: url(#gap-hatch); stroke: var(--gap); } .sw-bitrate { fill: var(--bitrate-fill); stroke: var(--bitrate); }
.sw-fps { stroke: var(--fps); stroke-width: 2; } .sw-keys { stroke: var(--keys); stroke-width: 2; } .sw-audio { fill: var(--audio); }
.thumb-frame { fill: none; stroke: var(--line); stroke-width: 1; }
.thumb:hover .thumb-frame, .thumb:focus .thumb-frame { stroke: var(--bitrate); stroke-width: 2; }
.thumb-time, .thumb-offset, .thumb-missing-text { text-anchor: middle; font-size: 9px; font-variant-numeric: tabular-nums; }
.thumb-offset { fill: var(--muted); }
.thumb-missing-box { fill: var(--panel); stroke: var(--damaged); stroke-width: 1.2; stroke-dasharray: 3 2; }
.thumb-missing-cross { stroke: var(--damaged); stroke-width: 1; opacity: 0.5; }
.thumb-missing-text { fill: var(--damaged); font-style: italic; }
.enlarged { display: none; }
.enlarged:target { display: flex; position: fixed; inset: 0; z-index: 10; align-items: center; justify-content: center;
  background: rgba(0, 0, 0, 0.78); }
.enlarged .close { position: absolute; inset: 0; }
.enlarged figure { position: relative; margin: 0; padding: 0.6rem; background: var(--bg); border-radius: 4px; max-height: 96vh; }
.enlarged svg { display: block; height: auto; max-height: 84vh; }
.enlarged figcaption { margin-top: 0.4rem; font-size: 13px; white-space: pre-line; max-width: min(92vw, 60rem); }
@media print {
  :root { color-scheme: light; --fg: #000000; --muted: #444c56; --hover: transparent; }
  * { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
  body { padding: 0; font-size: 11px; }
  .lane, table.summary, svg.timeline { break-inside: avoid; page-break-inside: avoid; }
  .enlarged:target { display: none; }
  @page { size: A4 landscape; margin: 12mm; }
}
)css";

}  // namespace zrsp_tool::report
