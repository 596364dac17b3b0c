// What the settings tests render around a page: the query client and the toasts.
import type { ReactNode } from "react";
import { render, screen, within } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { queryClient } from "../../api";
import { useToasts } from "../../kit";

function Toasts() {
  return (
    <ul aria-label="toasts">
      {useToasts().map((t) => (
        <li key={t.id}>{t.text}</li>
      ))}
    </ul>
  );
}

export const wrapWithToasts = (node: ReactNode) =>
  render(
    <QueryClientProvider client={queryClient}>
      {node}
      <Toasts />
    </QueryClientProvider>,
  );

export const toasts = () => within(screen.getByRole("list", { name: "toasts" }));
