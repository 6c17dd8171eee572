import type { MouseEvent } from "react";
import { cx } from "../../components/primitives";
import { StarIcon } from "../icons";

export interface FavoriteStarProps {
  favorite: boolean;
  onToggle: () => void;
  size?: number;
  labels?: { add: string; remove: string };
}

const englishLabels = { add: "Add to favorites", remove: "Remove from favorites" };

/** The favourite toggle; its click never reaches the card or row around it. */
export function FavoriteStar({ favorite, onToggle, size = 24, labels = englishLabels }: FavoriteStarProps) {
  const label = favorite ? labels.remove : labels.add;
  const click = (event: MouseEvent) => {
    event.stopPropagation();
    event.preventDefault();
    onToggle();
  };
  return (
    <button
      type="button"
      className={cx("favorite-star", favorite && "favorite-star-on")}
      style={{ width: size, height: size }}
      aria-label={label}
      title={label}
      aria-pressed={favorite}
      onClick={click}
      onKeyDown={(e) => e.stopPropagation()}>
      <StarIcon size={Math.round(size * 0.6)} fill={favorite ? "currentColor" : "none"} />
    </button>
  );
}

export function RunningBadge({ label }: { label: string }) {
  return (
    <span className="badge running-badge">
      <span className="running-dot" />
      {label}
    </span>
  );
}
