// The floating assistant's page. For now a placeholder.

export function FloatingAssistant() {
  return <main className="floating-assistant">Tolvik</main>;
}
