/* Named effects: the dispatcher and its catalogue. */
