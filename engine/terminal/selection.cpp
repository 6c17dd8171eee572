#include "selection.h"

#include "screen.h"

namespace halvane::terminal {

const Selection::Pin& Selection::start() const {
  if (const auto* t = std::get_if<Tracked>(&bounds)) return *t->start;
  return std::get<Untracked>(bounds).start;
}

const Selection::Pin& Selection::end() const {
  if (const auto* t = std::get_if<Tracked>(&bounds)) return *t->end;
  return std::get<Untracked>(bounds).end;
}

Selection::Pin& Selection::endRef() {
  if (auto* t = std::get_if<Tracked>(&bounds)) return *t->end;
  return std::get<Untracked>(bounds).end;
}

bool Selection::eql(const Selection& a, const Selection& b) {
  return a.start() == b.start() && a.end() == b.end() && a.rectangle == b.rectangle;
}

Selection::Position Selection::position(const Screen& screen, const Pin& pin) {
  auto point = screen.page_list.pointFromPin(Point::Tag::screen, pin);
  if (!point) return {};
  return {point->coord.y, point->coord.x};
}

Selection::Order Selection::order(const Screen& screen) const {
  Position s = position(screen, start());
  Position e = position(screen, end());
  if (!rectangle) {
    if (s.row < e.row) return Order::forward;
    if (s.row > e.row) return Order::reverse;
    return e.col < s.col ? Order::reverse : Order::forward;
  }
  if (e.row < s.row && e.col <= s.col) return Order::reverse;
  if (e.row <= s.row && e.col < s.col) return Order::reverse;
  if (e.row < s.row && e.col > s.col) return Order::start_bottom_left;
  if (e.row > s.row && e.col < s.col) return Order::start_top_right;
  return Order::forward;
}

namespace {
// The row of one pin with the column of another.
PageList::Pin withColumn(PageList::Pin row, const PageList::Pin& column) {
  row.x = column.x;
  return row;
}
}  // namespace

Selection::Pin Selection::topLeft(const Screen& screen) const {
  switch (order(screen)) {
    case Order::forward: return start();
    case Order::reverse: return end();
    case Order::start_top_right: return withColumn(start(), end());
    case Order::start_bottom_left: return withColumn(end(), start());
  }
  return start();
}

Selection::Pin Selection::bottomRight(const Screen& screen) const {
  switch (order(screen)) {
    case Order::forward: return end();
    case Order::reverse: return start();
    case Order::start_top_right: return withColumn(end(), start());
    case Order::start_bottom_left: return withColumn(start(), end());
  }
  return end();
}

bool Selection::contains(const Screen& screen, const Pin& pin) const {
  Position tl = position(screen, topLeft(screen));
  Position br = position(screen, bottomRight(screen));
  Position p = position(screen, pin);
  if (rectangle) return tl.row <= p.row && p.row <= br.row && tl.col <= p.col && p.col <= br.col;
  if (tl.row == br.row) return p.row == tl.row && tl.col <= p.col && p.col <= br.col;
  if (p.row == tl.row) return p.col >= tl.col;
  if (p.row == br.row) return p.col <= br.col;
  return p.row > tl.row && p.row < br.row;
}

std::optional<Selection> Selection::containedRowCached(const Screen& screen, const Pin& top_left,
                                                       const Pin& bottom_right, const Pin& row, Position tlp,
                                                       Position brp, Position rowp) const {
  if (rowp.row < tlp.row || rowp.row > brp.row) return std::nullopt;
  auto at = [&](uint16_t x) {
    Pin p = row;
    p.x = x;
    return p;
  };
  const auto last = static_cast<uint16_t>(screen.cols() - 1);
  if (rectangle) return untracked(at(tlp.col), at(brp.col), true);
  if (rowp.row == tlp.row && rowp.row == brp.row) return untracked(top_left, bottom_right);
  if (rowp.row == tlp.row) return untracked(top_left, at(last));
  if (rowp.row == brp.row) return untracked(at(0), bottom_right);
  return untracked(at(0), at(last));
}

}  // namespace halvane::terminal
