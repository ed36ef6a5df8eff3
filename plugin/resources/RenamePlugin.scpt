(* Renames the installed plug-in bundle to the product name; run outside the mail client. *)
