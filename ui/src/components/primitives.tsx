// Small visual building blocks. Every component passes unknown properties
// through to its element and accepts an extra class.
import {
  forwardRef,
  useId,
  useLayoutEffect,
  useRef,
  useState,
  type ButtonHTMLAttributes,
  type HTMLAttributes,
  type InputHTMLAttributes,
  type ReactNode,
  type SelectHTMLAttributes,
  type TextareaHTMLAttributes,
} from "react";
import { useTranslation } from "react-i18next";
import { InfoIcon, LoaderIcon } from "./icons";

export function cx(...names: Array<string | false | null | undefined>): string {
  return names.filter(Boolean).join(" ");
}

export type ButtonVariant = "outline" | "primary" | "accent" | "ghost" | "danger";
export type ButtonSize = "sm" | "md" | "lg";

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
}

export const Button = forwardRef<HTMLButtonElement, ButtonProps>(function Button(
  { variant = "outline", size = "md", className, type = "button", ...rest },
  ref,
) {
  return (
    <button
      ref={ref}
      type={type}
      className={cx("btn", `btn-${variant}`, `btn-${size}`, variant === "outline" && "glass-soft", className)}
      {...rest}
    />
  );
});

export function Card({ className, ...rest }: HTMLAttributes<HTMLDivElement>) {
  return <div className={cx("card", "glass-soft", className)} {...rest} />;
}

export function Badge({ className, ...rest }: HTMLAttributes<HTMLSpanElement>) {
  return <span className={cx("badge", className)} {...rest} />;
}

export const TextInput = forwardRef<HTMLInputElement, InputHTMLAttributes<HTMLInputElement>>(function TextInput({ className, ...rest }, ref) {
  return <input ref={ref} className={cx("field", className)} {...rest} />;
});

export const TextArea = forwardRef<HTMLTextAreaElement, TextareaHTMLAttributes<HTMLTextAreaElement>>(function TextArea({ className, ...rest }, ref) {
  return <textarea ref={ref} className={cx("field", "field-area", className)} {...rest} />;
});

export function Select({ className, ...rest }: SelectHTMLAttributes<HTMLSelectElement>) {
  return <select className={cx("field", className)} {...rest} />;
}

export function FieldLabel({ className, ...rest }: HTMLAttributes<HTMLLabelElement> & { htmlFor?: string }) {
  return <label className={cx("field-label", className)} {...rest} />;
}

export function Spinner({ size = 16, className }: { size?: number; className?: string }) {
  return <LoaderIcon size={size} className={cx("spinner", className)} />;
}

export interface EmptyStateProps extends Omit<HTMLAttributes<HTMLDivElement>, "title"> {
  title: ReactNode;
  description?: ReactNode;
  action?: ReactNode;
}

export function EmptyState({ title, description, action, className, ...rest }: EmptyStateProps) {
  return (
    <div className={cx("empty-state", className)} {...rest}>
      <div className="empty-state-title">{title}</div>
      {description && <div className="empty-state-description">{description}</div>}
      {action && <div className="empty-state-action">{action}</div>}
    </div>
  );
}

export function SectionHeading({ className, ...rest }: HTMLAttributes<HTMLHeadingElement>) {
  return <h2 className={cx("section-heading", className)} {...rest} />;
}

export interface HelpTooltipProps {
  text: string;
  align?: "left" | "right";
  className?: string;
}

/** Chooses above or below: above only when below is too small and above has more room. */
export function tooltipPlacement(buttonTop: number, buttonBottom: number, tooltipHeight: number, windowHeight: number): "above" | "below" {
  const below = windowHeight - buttonBottom;
  return below < tooltipHeight + 12 && buttonTop > below ? "above" : "below";
}

export function HelpTooltip({ text, align = "left", className }: HelpTooltipProps) {
  const { t } = useTranslation();
  const [shown, setShown] = useState(false);
  const [placement, setPlacement] = useState<"above" | "below">("below");
  const button = useRef<HTMLButtonElement>(null);
  const tip = useRef<HTMLDivElement>(null);
  const tipId = useId();
  useLayoutEffect(() => {
    if (!shown || !button.current || !tip.current) return;
    const b = button.current.getBoundingClientRect();
    setPlacement(tooltipPlacement(b.top, b.bottom, tip.current.offsetHeight, window.innerHeight));
  }, [shown]);
  // A short name; the paragraph is the button's description, so a screen
  // reader offers it without reading it out as the button's name.
  return (
    <span className={cx("help-tooltip", className)}>
      <button
        ref={button}
        type="button"
        className="help-tooltip-button"
        aria-label={t("common.help")}
        aria-describedby={tipId}
        onMouseEnter={() => setShown(true)}
        onMouseLeave={() => setShown(false)}
        onFocus={() => setShown(true)}
        onBlur={() => setShown(false)}>
        <InfoIcon size={14} />
      </button>
      <div ref={tip} id={tipId} role="tooltip" hidden={!shown} className={cx("help-tooltip-box", "glass", `tip-${placement}`, `tip-${align}`)}>
        {text}
      </div>
    </span>
  );
}
