// A horizontal bar chart drawn as SVG: one row per item, its label above the
// bar so that long labels fit a phone's width. Colours come from the style
// sheet; the chart's title carries the same numbers for screen readers.
import { svg, uniqueId } from './dom.js';

const WIDTH = 320;
const ROW = 40;
const LABEL_GAP = 15;
const BAR = 16;
const VALUE_ROOM = 36;

export function barChart(items, { title }) {
  const max = Math.max(1, ...items.map((i) => i.value));
  const titleId = uniqueId('chart-title');
  const summary = `${title}: ${items.map((i) => `${i.label} ${i.value}`).join(', ')}`;
  const height = items.length * ROW + 4;
  return svg('svg', {
    class: 'chart',
    viewBox: `0 0 ${WIDTH} ${height}`,
    width: '100%',
    role: 'img',
    'aria-labelledby': titleId,
    preserveAspectRatio: 'xMinYMin meet',
  },
  svg('title', { id: titleId }, summary),
  items.map((item, i) => {
    const y = i * ROW;
    const width = Math.max(2, ((WIDTH - VALUE_ROOM) * item.value) / max);
    return svg('g', { class: 'chart-row', 'data-label': item.label, 'data-value': String(item.value) },
      svg('text', { x: 0, y: y + 12, class: 'chart-label' }, item.label || '(none given)'),
      svg('rect', { x: 0, y: y + LABEL_GAP + 2, width, height: BAR, rx: 3, class: 'chart-bar' }),
      svg('text', { x: width + 6, y: y + LABEL_GAP + BAR - 1, class: 'chart-value' }, String(item.value)));
  }));
}
