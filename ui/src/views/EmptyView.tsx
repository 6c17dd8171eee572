// Stands in for a view that is not built yet: the content area stays empty.
export function EmptyView({ name }: { name: string }) {
  return <div className="empty-view" data-view={name} />;
}
