// The pet window's entry; its page comes with the pet window.
export function PetEntry() {
  return <div className="surface-placeholder" data-page="pet" />;
}
