// The integer operator formulas, written once over a lane type so that the
// scalar loop and the vector targets compute them the same way. M provides
// V (the lane type) and add, sub, mul (16-bit wrapping), div255 (exact floor),
// min, max, gt (a > b as a mask), select(mask, yes, no), set(k), zero().
//
// No include guard and no namespace of its own: the includer opens the
// namespace, and the vector file includes it once per target so that the
// code is compiled for that target (vectors cannot cross target boundaries).

template <class M>
struct IntOps {
  using V = typename M::V;

  static V mul_div(V x, V y) { return M::div255(M::mul(x, y)); }
  static V inv(V x) { return M::sub(M::set(255), x); }

  // floor(2xy / 255) from floor(xy / 255): 2xy = 510q + 2r, so it is 2q plus
  // one when the remainder r is 128 or more. Stays within 16 bits.
  static V mul2_div(V x, V y) {
    const V p = M::mul(x, y);
    const V q = M::div255(p);
    const V r = M::sub(p, M::mul(q, M::set(255)));
    const V extra = M::select(M::gt(r, M::set(127)), M::set(1), M::zero());
    return M::add(M::add(q, q), extra);
  }

  // Multiply and screen halves of the hard-light function. `s` and `sa` are
  // the source side, `d` and `da` the backdrop.
  static V hard_light(V s, V sa, V d, V da, V test, V test_alpha) {
    const V two_sd = mul2_div(s, d);
    const V mult = M::add(M::add(two_sd, mul_div(s, inv(da))), mul_div(d, inv(sa)));
    // floor(s(da + 255)/255) = s + floor(s da / 255), likewise for d.
    const V scr = M::sub(M::sub(M::add(M::add(s, mul_div(s, da)), M::add(d, mul_div(d, sa))), mul_div(sa, da)),
                         two_sd);
    return M::select(M::gt(M::add(test, test), test_alpha), scr, mult);
  }

  static V union_alpha(V sa, V da) { return M::sub(M::add(sa, da), mul_div(sa, da)); }

  // out[0..3] = r, g, b, a.
  static void apply(Operator op, const V d[4], const V s[4], V out[4]) {
    const V da = d[3], sa = s[3];
    auto colour = [&](auto f) {
      for (int c = 0; c < 3; ++c) out[c] = f(s[c], d[c]);
    };
    switch (op) {
      case Operator::src:
        for (int c = 0; c < 4; ++c) out[c] = s[c];
        return;
      case Operator::dst:
        for (int c = 0; c < 4; ++c) out[c] = d[c];
        return;
      case Operator::src_over:
        colour([&](V x, V y) { return M::add(x, mul_div(y, inv(sa))); });
        out[3] = union_alpha(sa, da);
        return;
      case Operator::dst_over:
        colour([&](V x, V y) { return M::add(y, mul_div(x, inv(da))); });
        out[3] = union_alpha(sa, da);
        return;
      case Operator::src_in:
        colour([&](V x, V) { return mul_div(x, da); });
        out[3] = mul_div(sa, da);
        return;
      case Operator::dst_in:
        colour([&](V, V y) { return mul_div(y, sa); });
        out[3] = mul_div(sa, da);
        return;
      case Operator::src_out:
        colour([&](V x, V) { return mul_div(x, inv(da)); });
        out[3] = mul_div(sa, inv(da));
        return;
      case Operator::dst_out:
        colour([&](V, V y) { return mul_div(y, inv(sa)); });
        out[3] = mul_div(da, inv(sa));
        return;
      case Operator::src_atop:
        colour([&](V x, V y) { return M::add(mul_div(x, da), mul_div(y, inv(sa))); });
        out[3] = da;
        return;
      case Operator::dst_atop:
        colour([&](V x, V y) { return M::add(mul_div(x, inv(da)), mul_div(y, sa)); });
        out[3] = sa;
        return;
      case Operator::xor_:
        colour([&](V x, V y) { return M::add(mul_div(x, inv(da)), mul_div(y, inv(sa))); });
        out[3] = M::add(mul_div(sa, inv(da)), mul_div(da, inv(sa)));
        return;
      case Operator::plus:
        for (int c = 0; c < 4; ++c) out[c] = M::min(M::add(s[c], d[c]), M::set(255));
        return;
      default: break;
    }
    // Separable blend modes: all share the union alpha and the two "outside" terms.
    auto outside = [&](V x, V y) { return M::add(mul_div(x, inv(da)), mul_div(y, inv(sa))); };
    switch (op) {
      case Operator::multiply:
        colour([&](V x, V y) { return M::add(outside(x, y), mul_div(x, y)); });
        break;
      case Operator::screen:
        colour([&](V x, V y) { return M::sub(M::add(x, y), mul_div(x, y)); });
        break;
      case Operator::overlay:
        colour([&](V x, V y) { return hard_light(x, sa, y, da, y, da); });
        break;
      case Operator::darken:
        colour([&](V x, V y) { return M::add(outside(x, y), M::min(mul_div(x, da), mul_div(y, sa))); });
        break;
      case Operator::lighten:
        colour([&](V x, V y) { return M::add(outside(x, y), M::max(mul_div(x, da), mul_div(y, sa))); });
        break;
      case Operator::hard_light:
        colour([&](V x, V y) { return hard_light(x, sa, y, da, x, sa); });
        break;
      case Operator::difference:
        colour([&](V x, V y) {
          const V m = M::min(mul_div(x, da), mul_div(y, sa));
          return M::sub(M::add(x, y), M::add(m, m));
        });
        break;
      case Operator::exclusion:
        colour([&](V x, V y) {
          const V xy = mul_div(x, y);
          return M::sub(M::add(M::add(outside(x, y), mul_div(x, da)), mul_div(y, sa)), M::add(xy, xy));
        });
        break;
      default:
        // clear, and the seven operators that exist only in floating point.
        for (int c = 0; c < 4; ++c) out[c] = M::zero();
        return;
    }
    out[3] = union_alpha(sa, da);
  }
};
