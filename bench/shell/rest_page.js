// The bare window's page for the at-rest figure: a focused e-mail field, as
// the app's sign-in screen shows, and nothing else running.
addEventListener('load', () => {
  const field = document.createElement('input');
  field.type = 'email';
  document.body.append(field);
  field.focus();
  report({ phase: 'sign-in' });
});
